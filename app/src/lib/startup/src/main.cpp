/*
 * Passes the arguments after the program name to run, which never returns.
 */
#include <string>
#include <vector>

#include "murtavine/app/startup/startup.hpp"

int main(int argc, char** argv) { murtavine::app::startup::run(std::vector<std::string>(argv + 1, argv + argc)); }
