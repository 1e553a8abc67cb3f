#pragma once
// The state of one conversion while its argument vector is parsed and run:
// the parameter set the option handlers fill, the option templates, and the
// opened input and output files. A session belongs to one job on one thread;
// nothing in it is shared with other jobs.
#include "app/job_control.h"
#include "app/job_sink.h"
#include "convert/conversion_failure.h"
#include "convert/conversion_parameters.h"
#include "app/ffmpeg_handles.h"
#include "app/ffmpeg_input.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace core {

struct InputFile {
    ffmpeg::InputContextPtr context;
    std::vector<ffmpeg::CodecContextPtr> decoders;  // one per stream, not yet opened
    int64_t timestampOffset = 0;                    // microseconds, added to every timestamp read
};

struct OutputStreamSetup {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    ffmpeg::CodecContextPtr encoder;  // settings for the encoder; unused for a copied stream
    bool copy = false;
};

struct OutputFile {
    ffmpeg::OutputContextPtr context;
    std::vector<OutputStreamSetup> streams;  // by stream index
    std::filesystem::path path;
    bool fileCreated = false;  // the file was opened for writing by this job
};

enum class TemplateKind { Video = 0, Audio = 1, Data = 2, Subtitle = 3 };

class ConversionSession {
public:
    ConversionSession(JobSink& sink, const StopFlag* stop);
    // Removes every output file this session created, unless keepOutputs()
    // was called: a conversion that did not finish leaves nothing behind,
    // whatever way it ended.
    ~ConversionSession();
    ConversionSession(const ConversionSession&) = delete;
    ConversionSession& operator=(const ConversionSession&) = delete;

    // The four codec option templates and the format option template, with
    // the library's defaults. False when memory ran out.
    bool createTemplates();

    // Option handlers.
    StepResult forceFormat(const std::string& name);
    StepResult openInputFile(const std::string& name);
    StepResult setFrameRate(const std::string& rate);
    StepResult setFrameSize(const std::string& size);
    StepResult selectVideoCodec(const std::string& name);
    StepResult selectAudioCodec(const std::string& name);
    StepResult setAudioSampleRate(const std::string& rate);
    StepResult setAudioChannels(const std::string& channels);
    // Sets a library option by name on the templates; -1 when no template has it.
    int setGenericOption(const std::string& name, const std::string& value);
    // Every argument that is not an option names an output file.
    StepResult openOutputFile(const std::string& name);

    // Back to the defaults: no files, no templates, no generic options.
    void resetParameters();
    // The output files are complete: they stay when the session ends.
    void keepOutputs() { m_keepOutputs = true; }

    ConversionParameters& parameters() { return m_parameters; }
    const ConversionParameters& parameters() const { return m_parameters; }
    std::vector<InputFile>& inputFiles() { return m_inputFiles; }
    std::vector<OutputFile>& outputFiles() { return m_outputFiles; }
    AVCodecContext* codecTemplate(TemplateKind kind) const { return m_codecTemplates[static_cast<int>(kind)].get(); }
    const std::vector<std::string>& genericOptionNames() const { return m_genericOptionNames; }
    JobSink& sink() { return m_sink; }
    bool stopRequested() const { return m_stop && m_stop->load(); }
    // Makes the library's blocking reads and writes give up once a stop is asked.
    AVIOInterruptCB interruptCallback() const;

private:
    // An output stream being made, with the codec chosen for it.
    struct NewStream {
        AVStream* stream = nullptr;  // null when it could not be made
        AVCodecID codecId = AV_CODEC_ID_NONE;
        const AVCodec* encoder = nullptr;  // null for a copied stream
        OutputStreamSetup setup;
    };

    StepResult selectCodec(AVMediaType type, const std::string& name);
    ffmpeg::OpenedInput openInputContext(const std::string& name);
    ffmpeg::CodecContextPtr describeInputStream(const AVStream* stream, int index);
    void takeVideoStreamValues(const AVStream* stream, int index);
    void noteFrameRateDifference(const AVStream* stream, int index);
    StepResult addStreams(OutputFile& output);
    NewStream newOutputStream(OutputFile& file, AVMediaType type);
    StepResult addVideoStream(OutputFile& file);
    StepResult addAudioStream(OutputFile& file);
    // Copies the generic options whose option on `source` carries all of
    // `flags` from `source` to `target`.
    void copyGenericOptions(void* target, void* source, int flags) const;

    JobSink& m_sink;
    const StopFlag* m_stop;
    ConversionParameters m_parameters;
    std::vector<InputFile> m_inputFiles;
    std::vector<OutputFile> m_outputFiles;
    std::array<ffmpeg::CodecContextPtr, 4> m_codecTemplates;
    ffmpeg::FormatContextPtr m_formatTemplate;
    std::vector<std::string> m_genericOptionNames;
    bool m_keepOutputs = false;
};

}  // namespace core
