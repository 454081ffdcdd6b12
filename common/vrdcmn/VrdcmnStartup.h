// Internal entry points of the library frame.
#pragma once

// Fills the thread-storage function table once.
void LoadThreadStorageFunctions();
// Releases the calling thread's error buffer and clears its slot.
void FreeThreadErrBuf();
// Whether the error-buffer slot lives in fiber-local storage (with a release
// callback) rather than the thread-local fallback.
bool VrdcmnUsesFiberStorage();
// The names of the start-up steps in the order they ran.
int VrdcmnStartupSteps(const char* const** steps);
