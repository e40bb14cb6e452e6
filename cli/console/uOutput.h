// Standard output and error as the command line writes them during an
// update. Output that cannot be written (a pipe whose reader has gone, a
// terminal that hung up, a full disk) never ends or stops the program: the
// stream counts as closed from then on and what is written to it later is
// dropped, so that a run goes on to its end without anyone watching.
#pragma once

#include <string>
#include <string_view>

#include "cli/console/uTerminal.h"

namespace vortel::cli {

// Sets the program up for it: notes which streams are terminals (while the
// terminal is still there) and keeps a closed pipe or a hang-up of the
// terminal from ending the process (KeepRunningWhenOutputGoes). After a
// hang-up the streams that were the terminal are closed; a pipe or a file
// keeps what is written to it.
void KeepWritingWhenOutputGoes();

// Text from outside (a port name, a file name, a firmware file's header, a
// child's message) as it may be shown on a terminal, one line of it: every
// control character is written out as an escape, so that none can move the
// cursor, retitle or clear the terminal, or begin a line of its own. Tab,
// line feed and carriage return show as \t, \n and \r, other C0 controls
// and DEL as \xNN, C1 controls (U+0080 to U+009F) as \uNNNN, and bytes that
// are not UTF-8 as \xNN. Everything else, UTF-8 text included, stays.
std::string Printable(std::string_view sText);

// The note on standard error when a request to stop came: "<sLead>:
// <sWhat>.", after a Ctrl+C with how to quit at once, after a request to
// terminate saying that it was one.
std::string StopNotice(TStopRequest request, std::string_view sLead, std::string_view sWhat);

// Writes text to stream (standard output or error) and flushes it. A failed
// write closes the stream.
void WriteStream(TStream stream, std::string_view text);
// False once the stream is closed.
bool StreamOpen(TStream stream);

}  // namespace vortel::cli
