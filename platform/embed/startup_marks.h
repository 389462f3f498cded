#pragma once
// Start-up measurements: with KORVEL_STARTUP_MARKS=1 in the environment, each mark prints
// "mark <step> <monotonic microseconds>" on the standard output, so a benchmark that started the
// process can tell where its time went. Otherwise a mark costs one flag test.
namespace korvel::embed {

void startupMark(const char* step);

}  // namespace korvel::embed
