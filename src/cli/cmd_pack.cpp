// albumtool pack FOLDER PACKAGE: packs a folder into a package file, the way
// the publishing job packs a gallery before uploading it.
#include "app/text.h"
#include "cli/command.h"
#include "publish/package_file.h"

#include <filesystem>

namespace cli {

namespace {

namespace fs = std::filesystem;

bool isInside(const fs::path& file, const fs::path& folder) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(file, ec);
    if (ec) return false;
    const fs::path relative = target.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

// Prints one warning line per entry the package left out; shared with publish.
void printLeftOut(const core::PackageReport& report) {
    for (const core::LeftOutEntry& entry : report.leftOut) {
        printError(u"left out of the package: " + entry.name + u" " + core::describe(entry.reason));
    }
}

int runPack(const CommandContext& context) {
    if (context.args.size() != 2) return usageError(commandNamed("pack"));
    const fs::path folder = context.args[0];
    const fs::path package = context.args[1];
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        printError("not a folder: " + folder.string());
        return kExitFailure;
    }
    if (isInside(package, folder)) {
        printError("the package must not be inside the folder it packs: " + package.string());
        return kExitFailure;
    }
    const core::PackageReport report = core::writePackage(folder, package);
    if (!report.written) {
        printError("cannot write the package " + package.string() + " (or remove the older one)");
        return kExitFailure;
    }
    printLeftOut(report);
    return report.leftOut.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace cli
