#include "app/app_context.h"

#include <unistd.h>

#include <array>

namespace core {

std::filesystem::path AppContext::programFile(const std::filesystem::path& name) const {
    return programFolder.empty() ? name : programFolder / name;
}

AppContext& appContext() {
    static AppContext context;
    return context;
}

namespace {

std::filesystem::path executablePath() {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    return std::filesystem::path(std::string(buffer.data(), static_cast<size_t>(length)));
}

}  // namespace

int locateProgramFolder(AppContext& context) {
    context.programFolder.clear();
    const auto path = executablePath();
    if (path.empty()) return 0;
    context.programFolder = path.parent_path() / "";
    return static_cast<int>(path.native().size());
}

}  // namespace core
