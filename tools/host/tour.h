// The host's tour of the suite's libraries on the headless desktop; see tour.cpp.
#pragma once
#include <string>

// Runs every stop, writing its picture into folder; 0 when no stop failed.
int run_tour(const std::string& folder);
