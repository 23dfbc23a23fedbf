// SPDX-License-Identifier: MIT
// How the saver's frames reach a Wayland compositor, as bookkeeping the unit tests can run with a
// compositor of their own.
//
// The saver composes its frames in the window's pixels, which lie in memory shared with the
// compositor: each view (a surface: one an output in full screen, or the one window) has a
// buffer over its part of them, the shared buffer, so a commit copies nothing. A compositor may
// hold a buffer until another is attached (one that draws straight from client memory does), and
// a buffer it holds must not be written: the saver writes the window's pixels as soon as a present
// returns. So each view has a second buffer of its own memory, the stand-in. After a commit of the
// shared buffer, a present asks the compositor to answer; where it still holds the shared buffer,
// the stand-in is brought up to date (only the rectangles presented since it last was) and
// attached with nothing damaged, which lets the shared buffer go before the present returns. A
// compositor that takes the pixels at once (most copy them into a texture) never sees the
// stand-in after the first picture.
//
// Some compositors keep a buffer as their own: the first one a surface was given, or the last one
// that came with damage, which they draw from until another comes with damage while one that
// comes with none goes at once (wlroots 0.15's pixman renderer, Debian 12's sway, does that).
// There a shared buffer once attached could stay theirs while the saver writes it. So a route
// starts by copying and learns: the saver still composes in shared memory, but only the
// stand-ins are attached, two a view, each brought up to date when it is free and committed with
// the damage, each commit answered at once. A compositor that keeps one stand-in while it lets
// the later ones go keeps buffers, and the route copies for good; any other gets the shared
// buffers from then on. One that still holds a shared buffer when the stand-in has taken its
// place with nothing damaged keeps buffers too: the route copies for good, and the stand-in goes
// once more with its whole picture damaged, for which one that keeps the last damaged buffer lets
// the shared one go.
//
// Commits follow frame callbacks: a view whose last frame the compositor has not yet called back
// for gets nothing; what changed meanwhile goes with its next commit. When no view has called
// back for two presents (every output hidden or off), a present waits for one, so a saver nobody
// sees costs nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

enum FrameBuffer : int32_t {
  kSharedBuffer = 0,   // over the window's pixels
  kStandInBuffer = 1,  // the view's own copy
  kSecondStandIn = 2,  // another, for compositors that keep buffers (the copying route)
};
constexpr int32_t kFrameBuffers = 3;

// Rectangles in a view's buffer coordinates; past `kMostDamageRects` the whole buffer.
struct DamageList {
  std::vector<PlatformRect> rects;
  bool whole = false;
};
constexpr size_t kMostDamageRects = 4096;

// What changed since a stand-in last had the window's pixels. A flake moves a few pixels a
// present, so where it was at one present and where it is at the next mostly overlap, and a
// stand-in brought up to date every other present would copy most pixels twice: a present's
// rectangle and one at about the same place in the list of the present before become one, where
// that copies no more.
struct StaleDamage {
  DamageList list;
  size_t earlier = 0;  // where the rectangles of the present before the last one start
  size_t latest = 0;   // where the last present's start
  size_t added = 0;    // how many the last present has added so far
};

struct ViewFrames {
  PlatformRect rect;            // the view's buffer in the window's pixels
  bool held[kFrameBuffers];     // the compositor holds that buffer
  bool frameAsked;              // a frame callback is outstanding
  int32_t presentsWaited;       // presents since it was asked for
  DamageList unshown;           // changed since the compositor last had a commit of this view
  StaleDamage standInStale[2];  // for each stand-in
  int32_t committedAt[2];       // copyCommits when each stand-in was last committed
  int32_t copyCommits;          // the view's copies so far
};

// Copies answered at once before the route knows what the compositor does with buffers.
constexpr int32_t kLearnCopies = 4;

struct FrameRoute;

// What the route asks of the compositor: the host's is a Wayland connection, the tests' a model.
class FrameCompositor {
 public:
  virtual ~FrameCompositor() = default;
  // Attaches the view's buffer, damages `damage` (null: nothing), asks for a frame callback when
  // `askFrame`, and commits.
  virtual void Commit(int32_t view, FrameBuffer buffer, const DamageList* damage,
                      bool askFrame) = 0;
  // Takes the compositor's answers (NoteBufferReleased, NoteFrameDone) until done(route, view)
  // holds or, with `roundTrip`, until it has answered everything sent before. false when the run
  // is ending or the connection is gone: the present is then given up.
  virtual bool Wait(bool (*done)(const FrameRoute& route, int32_t view), int32_t view,
                    bool roundTrip) = 0;
};

struct FrameRoute {
  uint8_t* windowPixels;  // the window's (0, 0)
  int32_t windowStride;
  // The stand-ins, laid out as the window is (a view's at its rect), the second
  // standInSecondOffset bytes after the first.
  uint8_t* standInPixels;
  int32_t standInStride;
  size_t standInSecondOffset;
  bool copies = true;    // the copying route: the shared buffers are not attached
  bool learned = false;  // copies or not, for good
  int32_t copyCommits = 0;
  int32_t bytesPerPixel;
  std::vector<ViewFrames> views;
  FrameCompositor* compositor;
};

// A route for views at `rects` (window coordinates), nothing held, nothing asked; every list
// gets its room now, so presents allocate nothing.
void SetUpFrameRoute(FrameRoute* route, const PlatformRect* rects, int32_t count);

// The compositor's answers, from the events the Wayland host's queue hands out.
void NoteBufferReleased(FrameRoute* route, int32_t view, FrameBuffer buffer);
void NoteFrameDone(FrameRoute* route, int32_t view);

// The window as it stands (the picture), on every view through its stand-in: the first commit of
// each, whole.
void ShowFirstPicture(FrameRoute* route);

// One present: `rects` of the window changed (window coordinates, inside it). Returns with no
// shared buffer held, unless the run is ending, the connection went or the compositor keeps it
// whatever comes. A compositor that still holds the shared buffer after the stand-in took its
// place turns the route to copying.
void PresentThroughRoute(FrameRoute* route, const PlatformRect* rects, int32_t count);

// `rect` of the window as a view at `viewRect` sees it: cut to the view, in its coordinates.
// false when they do not meet.
bool RectInView(const PlatformRect& rect, const PlatformRect& viewRect, PlatformRect* inView);
