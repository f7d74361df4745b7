// Checks that a host may stop at any break, save, read on, and return.

#ifndef TESTS_RESUME_H
#define TESTS_RESUME_H

#include <cstdint>
#include <string>
#include <vector>

// The chunks of a stream read break by break (each read stopped at its first
// break) up to the first EndOfInput, each as the events of one read without
// its SOReadSetup.
std::vector<std::string> chunksOf(const std::string &input, uint32_t charset);

// For every break of the input: save there, read to the end, return, and read
// to the end again. Adds a test failure for each break whose continuation
// differs from the first time or from the uninterrupted reading.
void expectEveryBreakResumes(const std::string &input, uint32_t charset);

#endif
