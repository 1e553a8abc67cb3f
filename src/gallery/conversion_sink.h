#pragma once
// The job sink a movie conversion talks to during a gallery build. The
// converter shows its warnings and failures as message boxes (as it does when
// run on its own); inside a build nobody should have to press OK for each
// movie, so its boxes are kept here instead, and a failed conversion becomes
// one line on the status line (JobSink::reportProblem). Everything else goes
// straight through to the build's sink. Same thread rules as the sink it wraps.
#include "app/job_sink.h"

#include <string>

namespace core {

class ConversionSink : public JobSink {
public:
    explicit ConversionSink(JobSink& build) : m_build(build) {}

    void buildProgress(int percent) override { m_build.buildProgress(percent); }
    void buildDone(const std::optional<std::filesystem::path>& startPage) override { m_build.buildDone(startPage); }
    void conversionDone() override { m_build.conversionDone(); }
    void uploadDone() override { m_build.uploadDone(); }
    void uploadFailed(int code) override { m_build.uploadFailed(code); }
    void transferEnd() override { m_build.transferEnd(); }
    void transferStatus(const std::u16string& text) override { m_build.transferStatus(text); }
    void transferProgress(int percent) override { m_build.transferProgress(percent); }
    void setStatusText(const std::u16string& text) override { m_build.setStatusText(text); }
    std::u16string statusText() override { return m_build.statusText(); }
    void setProgressPosition(int percent) override { m_build.setProgressPosition(percent); }
    int progressPosition() override { return m_build.progressPosition(); }
    void reportProblem(const std::u16string& text) override { m_build.reportProblem(text); }
    // Kept, not shown: the last one explains a failure.
    void showMessage(const std::u16string& text) override { m_lastMessage = text; }
    // A conversion has nobody to ask: No.
    bool askYesNo(const std::u16string&) override { return false; }

    // Forgets the messages of the conversion before.
    void startConversion() { m_lastMessage.clear(); }
    // The last message the converter wanted to show, in one line; empty for none.
    std::u16string lastMessageLine() const;

private:
    JobSink& m_build;
    std::u16string m_lastMessage;
};

// "<lead> <movie> (<reason>)" on one line: line breaks and runs of blanks in
// `reason` become single spaces; without a reason the brackets are left out.
std::u16string conversionFailureLine(const std::u16string& lead, const std::u16string& movie,
                                     const std::u16string& reason);

}  // namespace core
