#pragma once

#include <chrono>
#include <cstdint>

namespace skyloom {

/// The first capture slot after `now` on the grid start + k·period. Slots
/// that passed are skipped: a late capture brings no burst to make up for
/// them, and the grid never moves, whatever the reads took or found.
std::chrono::steady_clock::time_point next_capture_slot(
    std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration period);

/// When a capture may read, and until when it waits for the picture it asked
/// for. Reads keep to one a period on average with room for one more: a read
/// may start as soon as a change comes, while the pictures of n periods stay
/// at most n + 1 and a still spell brings no burst after it. Changes that come
/// once a period are so read as they come, whatever their phase against the
/// periods. A read made to wait puts the later ones in its phase, which at
/// one change a period would stay forever, a change read up to a period
/// after it came; so each picture forgives a 64th of a period of that wait,
/// and the reads catch up with the changes within about a second (a monitor
/// changing faster than the rate is read at up to 64/63 of it).
class CaptureSchedule {
  public:
    using Clock = std::chrono::steady_clock;

    CaptureSchedule(Clock::time_point start, Clock::duration period);

    /// The earliest time the next read may start: `now`, or when the
    /// pictures handed over so far leave room for one more.
    Clock::time_point next_read(Clock::time_point now) const;
    /// Until when a read started `now` waits for its picture: the end of
    /// the period of the grid start + k·period that `now` falls in, or a
    /// quarter of a period on when that end is nearer, so that a read
    /// started just before it still hands its picture over as it comes.
    Clock::time_point read_deadline(Clock::time_point now) const;
    /// The end of the period `now` falls in.
    Clock::time_point period_end(Clock::time_point now) const;
    /// The picture a read started at `asked` was handed over. Counted from
    /// the read's start, so that the time replies take does not add up in
    /// the pace of reads that follow changes closely.
    void picture_handed_over(Clock::time_point asked);

  private:
    Clock::time_point start_;
    Clock::duration period_;
    /// When the pictures handed over so far would have been read at one a
    /// period, less what was forgiven; a read may start a period before it.
    Clock::time_point paced_until_;
};

}  // namespace skyloom
