// The terminal, for the tool: whether a standard stream is one, reading a
// secret line with echo off, and binary standard streams.
#pragma once

#include <optional>
#include <string>

namespace cli {

enum class Stream { In, Out, Err };

bool isTerminal(Stream s);
// Writes prompt on standard error and reads one line from the terminal with
// echo off; nullopt when there is no terminal or input ends.
std::optional<std::string> readHiddenLine(const std::string &prompt);
// Standard input and output carry bytes unchanged (no line-end translation).
void setBinaryStdio();

}  // namespace cli
