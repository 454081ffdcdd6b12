// The process's one reaper of child processes nobody waits for.
//
// A child whose owner goes away before it ends would stay a zombie until
// the program exits. Its owner hands it here instead: one thread of the os
// library (which is never unloaded, unlike the libraries that start
// children) waits for every child handed to it and reaps each as it ends,
// then ends itself when none is left; the next hand-over starts it again.
#pragma once

#include <sys/types.h>

// Reaps pid when it ends. pidfd (the child's pidfd, or -1 when there is
// none) becomes the reaper's, which closes it. The pid must be a child of
// this process that nobody else waits for.
void ReapChildWhenEnded(pid_t pid, int pidfd);
