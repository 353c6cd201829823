// One command of the tool. Each lives in a file of its own in commands/: a
// function NAMECommand(app) adds its subcommand to `app`, declares its
// options, and returns what runs once the command line chose it. main.cpp
// lists the functions, in the order --help shows them.
#pragma once

#include "Online.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "SiteNames.h"

namespace atlasmind::tools {

struct Command
{
  CLI::App* subcommand;                         // owned by the app
  std::function<int(const GlobalOptions&)> run; // returns the exit code
};

// The component a command talks to unless told otherwise.
inline const char* const defaultComponent = "Atlasmind0";

// The optional NAME argument of the commands that reach one component.
inline void addComponentOption(CLI::App* subcommand, std::string& name)
{
  subcommand->add_option("NAME", name, "component (default Atlasmind0)");
}

} // namespace atlasmind::tools
