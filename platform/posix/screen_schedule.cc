/*
 * Turns each moment the program reports into a choice to present the console or leave the terminal
 * alone; one overload fetches the time where it matters, the other decides.
 */
#include "platform/posix/screen_schedule.h"

namespace skyrelay {

void ScreenSchedule::at(ScreenMoment moment) {
  const bool timed = moment == ScreenMoment::step || moment == ScreenMoment::transfer;
  // The clock is read only when a picture is due by the console.
  at(moment, timed && output_.behind_console() ? clock_.real_nanoseconds() : 0);
}

void ScreenSchedule::at(ScreenMoment moment, std::int64_t real_now) {
  switch (moment) {
    case ScreenMoment::blocking:
    case ScreenMoment::bell:
    case ScreenMoment::ending:
      output_.present();
      return;
    case ScreenMoment::step:
    case ScreenMoment::transfer:
      // At the default interval a step 49 ms after the last picture shows nothing, one after 50 ms
      // does.
      if (output_.behind_console() && real_now - output_.last_picture_time() >= step_interval_) output_.present();
      return;
    case ScreenMoment::woken:
      if (output_.repaint_wanted()) output_.present();
      return;
  }
}

}  // namespace skyrelay
