// Which upload addresses the Options accept, and why the others are refused.
#include "publish/upload_address.h"

#include <gtest/gtest.h>

namespace {

using core::UploadAddressProblem;

// Each address is paired with the problem it must produce. An empty address and one with no host
// after the scheme are both accepted. Ports 1 and 65535 pass, while 0, 65536, 99999 and 123456
// fail, as do ports that are empty or contain a letter. Bracketed IPv6 hosts, user information and
// upper-case schemes are accepted.
TEST(UploadAddress, RefusesWhatPublishingCouldNotUse) {
    const struct {
        const char16_t* address;
        UploadAddressProblem problem;
    } cases[] = {
        {u"", UploadAddressProblem::None},  // no server: no upload is offered
        {u"http://", UploadAddressProblem::None},
        {u"http://gallery.example/cgi-bin/upload", UploadAddressProblem::None},
        {u"https://gallery.example:18201/cgi-bin/upload", UploadAddressProblem::None},
        {u"HTTPS://Gallery.Example/up", UploadAddressProblem::None},
        {u"http://127.0.0.1:1/up", UploadAddressProblem::None},
        {u"http://127.0.0.1:65535/up", UploadAddressProblem::None},
        {u"http://[::1]:8080/up", UploadAddressProblem::None},
        {u"http://user@gallery.example:8080/up", UploadAddressProblem::None},
        {u"http://gallery.example:99999/up", UploadAddressProblem::BadPort},
        {u"http://gallery.example:65536/up", UploadAddressProblem::BadPort},
        {u"http://gallery.example:0/up", UploadAddressProblem::BadPort},
        {u"http://gallery.example:80a/up", UploadAddressProblem::BadPort},
        {u"http://gallery.example:/up", UploadAddressProblem::BadPort},
        {u"http://[::1]:123456/up", UploadAddressProblem::BadPort},
        {u"gallery.example/cgi-bin/upload", UploadAddressProblem::NotHttp},
        {u"ftp://gallery.example/upload", UploadAddressProblem::NotHttp},
        {u"http:///cgi-bin/upload", UploadAddressProblem::NoHost},
        {u"http://:8080/cgi-bin/upload", UploadAddressProblem::NoHost},
        {u"http://gal lery.example/up", UploadAddressProblem::Malformed},
    };
    for (const auto& c : cases) {
        // Narrows each UTF-16 unit to a char for the trace message, which keeps the ASCII
        // addresses in this table readable.
        SCOPED_TRACE(std::string(c.address, c.address + std::char_traits<char16_t>::length(c.address)));
        EXPECT_EQ(core::checkUploadAddress(c.address), c.problem);
        // A message key exists for every refusal and for nothing else: the key is null exactly
        // when the problem is None.
        EXPECT_EQ(core::uploadAddressProblemKey(c.problem) == nullptr, c.problem == UploadAddressProblem::None);
    }
}

}  // namespace
