// The main procedure: the whole dialogue of a scrambling run.
#pragma once

#include <string_view>

#include "console/console.h"
#include "main/file_services.h"
#include "main/names.h"
#include "version.h"

namespace quorvex {

// The screen texts of the dialogue.
inline constexpr std::string_view kBanner =
    "    Quorvex Version " QUORVEX_VERSION "    Copyright (c) 2026 the Quorvex developers";
inline constexpr std::string_view kInputPrompt = "          In:   ";
inline constexpr std::string_view kKeyPrompt = "          Var:  ";
inline constexpr std::string_view kOutputPrompt = "          Out:  ";
inline constexpr std::string_view kInputRefused = "          File does not exist - Nothing done!";
inline constexpr std::string_view kKeyRefused = "          No value entered - Nothing done!";
inline constexpr std::string_view kKeyTooShort = "          Key too short - Nothing done!";
inline constexpr std::string_view kOutputRefused = "          File already exists - Nothing done!";
inline constexpr std::string_view kWorking = "          ... Working";
inline constexpr std::string_view kCompleted = "          Output file created successfully.";

// True when the key has no character other than blanks (space, tab, carriage return, line feed).
bool key_is_blank(std::string_view key) noexcept;

// True when the key is too short to scramble: the scrambler changes nothing for a key of one
// byte. One character of two or more bytes (é) is long enough.
bool key_is_too_short(std::string_view key) noexcept;

// Asks for the input file, the key and the output file, refuses a bad answer, and otherwise
// writes the scrambled copy. Returns the exit status: 0 after a completed run, 1 after a refusal
// or a fault of the copy.
int run_dialogue(Console& console, FileServices& files);

}  // namespace quorvex
