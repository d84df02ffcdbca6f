// What every run of the lesson writes, whatever it is given.
#pragma once

#include <string>

inline const std::string kBanner = "Introduction to Scope: Duplicate Variables\n";
inline const std::string kPrompt = "Please enter the name of a street: ";
inline const std::string kAnswer = "Surprise Ave\n";
inline const std::string kTranscript = kBanner + kPrompt + kAnswer;
