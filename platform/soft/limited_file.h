// SPDX-License-Identifier: MIT
// A settings file read through a count: a file that gives more than kProfileFileMost bytes
// (whatever size it says it has, as some files under /proc do) is too large, and no more than one
// page past the limit is taken from it, so an endless or huge one costs one buffer at most.
#pragma once

#include <string>

// The whole of `fd` into `bytes`: kSettingsFileRead (soft_platform.h), kSettingsFileTooLarge past
// the limit, or kSettingsFileUnreadable with errno in *error.
int ReadSettingsBytes(int fd, std::string* bytes, int* error);
