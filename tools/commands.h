// The subcommand groups of the tool, one file each.
#pragma once

namespace CLI {
class App;
}

namespace cli {

void addTokenCommands(CLI::App &app);
void addCryptoCommands(CLI::App &app);
void addCertCommands(CLI::App &app);
void addCodecCommands(CLI::App &app);
void addConfigCommands(CLI::App &app);
void addAmountCommands(CLI::App &app);
void addValidateCommands(CLI::App &app);
void addLogCommands(CLI::App &app);
void addLibraryCommands(CLI::App &app);
void addRegistryCommands(CLI::App &app);
// The hidden "docs" command: the manual page and the bash completion, made
// from the commands' own help (cmd_docs.cpp).
void addDocsCommands(CLI::App &app);
// The config subcommands over a client installation (cmd_sysprop.cpp).
void addInstallationCommands(CLI::App *config);

}  // namespace cli
