/*
 * Gathers what the program says about itself in an update query: its product number and version,
 * the user's language as a numeric language id, and the kernel's major and minor version.
 * systemQueryIdentity reads the locale from the environment and maps it through kLanguages, and it
 * reads the kernel release from uname and parses it with takeNumber. queryFields joins the fields
 * with dots.
 */
#include "update/system_identity.h"

#include "app/app_context.h"
#include "app/text.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace core {

namespace {

struct LocaleLanguage {
    // Order matters: the second pass in windowsLanguageId takes the first entry of a language, so
    // "de_LI" gets de_DE's id.
    std::string_view locale;  // language_COUNTRY; each language's main country comes first
    int languageId;
};

constexpr LocaleLanguage kLanguages[] = {
    {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129},
    {"en_IE", 6153}, {"en_ZA", 7177}, {"en_IN", 16393},
    {"de_DE", 1031}, {"de_CH", 2055}, {"de_AT", 3079}, {"de_LU", 4103},
    {"fr_FR", 1036}, {"fr_BE", 2060}, {"fr_CA", 3084}, {"fr_CH", 4108}, {"fr_LU", 5132},
    {"es_ES", 3082}, {"es_MX", 2058}, {"es_AR", 11274}, {"es_CO", 9226}, {"es_CL", 13322},
    {"it_IT", 1040}, {"it_CH", 2064},
    {"nl_NL", 1043}, {"nl_BE", 2067},
    {"pt_BR", 1046}, {"pt_PT", 2070},
    {"sv_SE", 1053}, {"sv_FI", 2077}, {"da_DK", 1030}, {"nb_NO", 1044}, {"nn_NO", 2068},
    {"fi_FI", 1035}, {"is_IS", 1039},
    {"pl_PL", 1045}, {"cs_CZ", 1029}, {"sk_SK", 1051}, {"hu_HU", 1038}, {"ro_RO", 1048},
    {"bg_BG", 1026}, {"hr_HR", 1050}, {"sl_SI", 1060}, {"sr_RS", 9242},
    {"ru_RU", 1049}, {"uk_UA", 1058}, {"be_BY", 1059},
    {"et_EE", 1061}, {"lv_LV", 1062}, {"lt_LT", 1063},
    {"el_GR", 1032}, {"tr_TR", 1055}, {"he_IL", 1037}, {"ar_SA", 1025}, {"ar_EG", 3073},
    {"ca_ES", 1027}, {"eu_ES", 1069}, {"gl_ES", 1110},
    {"ja_JP", 1041}, {"ko_KR", 1042}, {"zh_CN", 2052}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_SG", 4100},
    {"th_TH", 1054}, {"vi_VN", 1066}, {"id_ID", 1057}, {"ms_MY", 1086}, {"hi_IN", 1081},
    {"fa_IR", 1065},
};

// Answer for a locale whose language is not in the table, such as "C", "POSIX" or an empty name.
constexpr int kEnglishUnitedStates = 1033;

// The leading decimal number of `text`, which then starts after it and one separator.
int takeNumber(std::string_view& text) {
    int value = 0;
    size_t digits = 0;
    // The value < 100000 bound keeps the int from overflowing on a very long digit run.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && value < 100000) {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    // Drops one separator after the digits; "5.15.0-91" gives 5 and leaves "15.0-91", and the next
    // call gives 15. Text with no leading digit gives 0 and loses its first character.
    text.remove_prefix(digits < text.size() ? digits + 1 : digits);
    return value;
}

}  // namespace

// For example, product 12 with id 1031 on kernel 5.15 gives "12.1031.5.15." followed by the
// version.
std::string QueryIdentity::queryFields() const {
    return std::to_string(productNumber) + '.' + std::to_string(languageId) + '.' + std::to_string(systemMajor) +
           '.' + std::to_string(systemMinor) + '.' + utf16ToUtf8(programVersion);
}

int windowsLanguageId(std::string_view localeName) {
    // "de_AT.UTF-8@euro": the code set and the modifier say nothing about the language.
    const std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
    for (const LocaleLanguage& entry : kLanguages) {
        if (entry.locale == name) return entry.languageId;
    }
    const std::string_view language = name.substr(0, name.find('_'));
    for (const LocaleLanguage& entry : kLanguages) {
        if (entry.locale.substr(0, entry.locale.find('_')) == language) return entry.languageId;
    }
    return kEnglishUnitedStates;
}

std::string userLocaleName() {
    // The first non-empty variable wins, LC_ALL first; an unset or empty one is skipped.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return {};
}

SystemVersion parseKernelRelease(std::string_view release) {
    SystemVersion version;
    version.major = takeNumber(release);
    version.minor = takeNumber(release);
    return version;
}

SystemVersion kernelVersion() {
    utsname names{};
    // When uname fails, a default-constructed version is returned.
    if (::uname(&names) != 0) return {};
    return parseKernelRelease(names.release);
}

QueryIdentity systemQueryIdentity(const AppContext& context) {
    const SystemVersion system = kernelVersion();
    QueryIdentity identity;
    identity.productNumber = context.productNumber;
    identity.languageId = windowsLanguageId(userLocaleName());
    identity.systemMajor = system.major;
    identity.systemMinor = system.minor;
    identity.programVersion = context.programVersion;
    return identity;
}

}  // namespace core
