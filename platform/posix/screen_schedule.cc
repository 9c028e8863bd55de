#include "platform/posix/screen_schedule.h"

namespace skyrelay {

void ScreenSchedule::at(ScreenMoment moment) {
  switch (moment) {
    case ScreenMoment::blocking:
    case ScreenMoment::bell:
    case ScreenMoment::ending:
      output_.present();
      return;
    case ScreenMoment::step:
    case ScreenMoment::transfer:
      if (output_.behind_console() && clock_.real_nanoseconds() - output_.last_picture_time() >= step_interval_)
        output_.present();
      return;
    case ScreenMoment::woken:
      if (output_.repaint_wanted()) output_.present();
      return;
  }
}

}  // namespace skyrelay
