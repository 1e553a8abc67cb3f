// albumtool: the headless front end. Runs the same core jobs as the window.
#include "app/app_context.h"
#include "ffmpeg/ffmpeg_log.h"
#include "app/text.h"
#include "cli/command.h"
#include "cli/option_keys.h"

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Each "name usage" line is padded to 40 columns so the summaries line up; a longer line keeps its
// length and the summary follows two spaces later. Setting names are padded or cut to 18 columns.
void printHelp() {
    std::cout << "usage: albumtool [--program-folder DIR] COMMAND [ARGUMENTS]\n\n"
                 "Builds, converts, packs and publishes web galleries without the window.\n\n"
                 "Options:\n"
                 "  --program-folder DIR  folder with app.dat and html/\n"
                 "                        (default: the folder of this program)\n"
                 "  --help                show this help\n"
                 "  --version             show the program version\n\n"
                 "Files:\n"
                 "  The settings (options.cfg) and the window's album (photo.gal) are kept\n"
                 "  beside the program when its folder is writable, and otherwise (an\n"
                 "  installed program) in $XDG_DATA_HOME/Corvanta, by default\n"
                 "  ~/.local/share/Corvanta.\n\n"
                 "Commands:\n";
    for (const cli::Command& command : cli::commands()) {
        std::string line = "  " + std::string(command.name) + " " + std::string(command.usage);
        if (line.size() < 40) line.resize(40, ' ');
        std::cout << line << "  " << command.summary << '\n';
    }
    std::cout << "\nSettings (albumtool options set KEY VALUE):\n";
    for (const cli::OptionKey& key : cli::optionKeys()) {
        std::string line = "  " + std::string(key.name);
        line.resize(18, ' ');
        std::cout << line << key.help << '\n';
    }
    std::cout << "\nProgress goes to standard error: a bar on a terminal, otherwise one line\n"
                 "per step. Results go to standard output.\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    core::routeFfmpegLog();
    // argv[0] is dropped, so args holds only what follows the program name.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path programFolder;
    size_t next = 0;
    // Global options are read up to the first argument that does not start with "--", and that
    // argument is the command name. --help, -h and --version end the program at once wherever they
    // appear before it.
    for (; next < args.size(); ++next) {
        const std::string& arg = args[next];
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return cli::kExitSuccess;
        }
        if (arg == "--version") {
            std::cout << "albumtool " << core::utf16ToUtf8(core::appContext().programVersion) << '\n';
            return cli::kExitSuccess;
        }
        if (arg == "--program-folder") {
            if (next + 1 >= args.size()) {
                cli::printError("--program-folder needs a folder");
                return cli::kExitUsage;
            }
            // Appending an empty element gives the folder the trailing separator CommandContext
            // expects, e.g. "/opt/album" becomes "/opt/album/".
            programFolder = std::filesystem::path(args[++next]) / "";
            continue;
        }
        if (arg.starts_with("--")) {
            cli::printError("unknown option " + arg + " (see albumtool --help)");
            return cli::kExitUsage;
        }
        break;
    }
    // With no command at all, the help is printed but the exit status is kExitUsage, unlike an
    // explicit --help.
    if (next >= args.size()) {
        printHelp();
        return cli::kExitUsage;
    }
    const cli::Command& command = cli::commandNamed(args[next]);
    if (!command.run) {
        cli::printError("unknown command " + args[next] + " (see albumtool --help)");
        return cli::kExitUsage;
    }

    core::AppContext& context = core::appContext();
    // Without --program-folder, the folder is found by locateProgramFolder. Either way, the text
    // table is loaded from app.dat in that folder before any command runs, so lookupText works
    // inside commands.
    if (programFolder.empty()) {
        core::locateProgramFolder(context);
    } else {
        context.programFolder = programFolder;
    }
    context.textTable = core::loadTextTable(context.programFile("app.dat"));

    // The command receives only the arguments after its name; e.g. "albumtool --program-folder d
    // show a.gal" passes just "a.gal".
    cli::CommandContext commandContext{context.programFolder, {args.begin() + next + 1, args.end()}};
    return command.run(commandContext);
}
