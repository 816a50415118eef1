#pragma once
// KERROW_REAL_TIME marks a function that runs on an audio thread. It allocates nothing, takes
// no lock, makes no system call (a clock read through the vDSO aside) and never waits, and
// calls only what keeps the same promise. It expands to nothing: it is there for the reader,
// and for `git grep KERROW_REAL_TIME` to find all such code.

#define KERROW_REAL_TIME
