// Holding off the ending signals (see held_signals.h) by the thread's signal
// mask, given back as it was found.
#include "hostdos/host/held_signals.h"

#include <pthread.h>

#include <initializer_list>

HeldSignals::HeldSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&ending, number);
    pthread_sigmask(SIG_BLOCK, &ending, &saved_);
}

HeldSignals::~HeldSignals() {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}
