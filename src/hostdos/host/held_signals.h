// The ending signals (SIGINT, SIGQUIT, SIGTERM, SIGHUP) held off for a few
// steps that must not be split: the metadata writes of a change to a
// diskette, and the record beside it that changes with them. A signal that
// comes meanwhile takes effect as soon as the steps are over. Holds nest: an
// inner one leaves the signals held for the outer.
#pragma once

#include <signal.h>

class HeldSignals {
   public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

   private:
    sigset_t saved_;
};
