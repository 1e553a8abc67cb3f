#pragma once
// The state of one conversion while its argument vector is parsed: the
// parameter set the option handlers fill, the option templates, the opened
// source and the plans of the output files. Parsing opens the source and
// turns every output name into a typed plan; the driver (transcoder) then
// makes the files. A session belongs to one job on one thread; nothing in it
// is shared with other jobs.
#include "app/job_control.h"
#include "app/job_sink.h"
#include "convert/conversion_failure.h"
#include "convert/conversion_parameters.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "ffmpeg/ffmpeg_input.h"
#include "convert/movie_source.h"
#include "convert/output_plan.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace core {

enum class TemplateKind { Video = 0, Audio = 1, Data = 2, Subtitle = 3 };

class ConversionSession {
public:
    ConversionSession(JobSink& sink, const StopFlag* stop);
    ConversionSession(const ConversionSession&) = delete;
    ConversionSession& operator=(const ConversionSession&) = delete;

    // The four codec option templates and the format option template, with
    // the library's defaults. False when memory ran out.
    bool createTemplates();

    // Option handlers.
    Result<void> forceFormat(const std::string& name);
    Result<void> openInputFile(const std::string& name);
    Result<void> setFrameRate(const std::string& rate);
    Result<void> setFrameSize(const std::string& size);
    Result<void> selectVideoCodec(const std::string& name);
    Result<void> selectAudioCodec(const std::string& name);
    Result<void> setAudioSampleRate(const std::string& rate);
    Result<void> setAudioChannels(const std::string& channels);
    // Sets a library option by name on the templates; -1 when no template has it.
    int setGenericOption(const std::string& name, const std::string& value);
    // Every argument that is not an option names an output file, which gets
    // its plan from the parameters as they stand.
    Result<void> openOutputFile(const std::string& name);

    // Back to the defaults: no source, no plans, no templates, no generic options.
    void resetParameters();

    ConversionParameters& parameters() { return m_parameters; }
    const ConversionParameters& parameters() const { return m_parameters; }
    // The movie "-i" opened; empty before.
    std::optional<MovieSource>& source() { return m_source; }
    std::vector<OutputPlan>& plans() { return m_plans; }
    AVCodecContext* codecTemplate(TemplateKind kind) const { return m_codecTemplates[static_cast<int>(kind)].get(); }
    const std::vector<std::string>& genericOptionNames() const { return m_genericOptionNames; }
    JobSink& sink() { return m_sink; }
    bool stopRequested() const { return m_stop && m_stop->load(); }

private:
    Result<void> selectCodec(AVMediaType type, const std::string& name);
    ffmpeg::OpenedInput openInputContext(const std::string& name);
    void takeStreamValues(const AVStream* stream, int index);
    void takeVideoStreamValues(const AVStream* stream, int index);
    void noteFrameRateDifference(const AVStream* stream, int index);
    VideoPlan planVideo(const StreamChoice& choice, AVCodecID guessed);
    AudioPlan planAudio(const StreamChoice& choice, AVCodecID guessed);
    // The generic options whose option on `source` carries all of `flags`,
    // with their values there.
    std::vector<NamedOption> genericOptions(void* source, int flags) const;
    // Copies the generic options whose option on `source` carries all of
    // `flags` from `source` to `target`.
    void copyGenericOptions(void* target, void* source, int flags) const;

    JobSink& m_sink;
    const StopFlag* m_stop;
    ConversionParameters m_parameters;
    std::optional<MovieSource> m_source;
    std::vector<OutputPlan> m_plans;
    std::array<ffmpeg::CodecContextPtr, 4> m_codecTemplates;
    ffmpeg::FormatContextPtr m_formatTemplate;
    std::vector<std::string> m_genericOptionNames;
};

}  // namespace core
