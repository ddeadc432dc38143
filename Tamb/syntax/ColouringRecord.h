#pragma once

#include <string>

namespace tamb::syntax {

// The documents being parsed or coloured right now, kept where they outlive
// a crash: a small file of the runtime folder that this process maps into
// memory and writes to as a parse starts and ends (no call to the system
// for either). A process that dies mid-parse leaves its documents in the
// file; the next launch reads them before it restores its windows and
// brings those documents back without colouring them, so that a file that
// crashes its parse does not crash every launch after. An orderly end
// removes the file.

// Reads what the last process left in `path` (the documents it was
// colouring when it died), then starts this process's record there. Once
// per process, before any window is made, by the one process that runs the
// application; without it nothing is recorded.
void openColouringRecord(const std::string &path);

// Whether `document` (a file path) was being parsed or coloured when the
// last process died. Any thread.
bool colouringWasInterrupted(const std::string &document);

// The end of an orderly run: nothing of it was interrupted. The record
// stays mapped (a parse still running writes to it harmlessly).
void closeColouringRecord();

// `document` is being parsed or coloured for as long as this lives; an
// empty document (a text of no file) is not recorded. Any thread.
class ColouringScope {
public:
    explicit ColouringScope(const std::string &document);
    ~ColouringScope();
    ColouringScope(const ColouringScope &) = delete;
    ColouringScope &operator=(const ColouringScope &) = delete;

private:
    int m_slot = -1;
};

} // namespace tamb::syntax
