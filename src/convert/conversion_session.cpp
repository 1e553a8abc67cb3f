/*
 * Collects one conversion's settings from command-line options, which arrive in argument order,
 * into ConversionParameters, option templates and one OutputPlan per output file. createTemplates
 * must run before setGenericOption, which stores a library option on each template that accepts it
 * and remembers the option's name. genericOptions and copyGenericOptions later read those names
 * back for an encoder, a muxer or a demuxer. openInputFile opens the single movie and lets its
 * streams overwrite the frame and audio settings given so far. openOutputFile picks the container,
 * takes the pending codec choices and builds the plan, and resetParameters clears all of it for
 * the next job.
 */
#include "convert/conversion_session.h"

#include "app/text.h"
#include "ffmpeg/ffmpeg_input.h"
#include "convert/codec_names.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstdlib>
#include <limits>

namespace core {

namespace {

// Decimal value of an argument, as the program always read it: no checks.
int decimalValue(const std::string& text) {
    // Base 10 with no end pointer, so "12abc" gives 12 and text with no digits gives 0; a long
    // beyond the int range is clamped, not wrapped.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// The codec's clock as one frame period, which the stream's frame rate is
// compared with. H.264 and MPEG-2 decoders count their time base in fields,
// two ticks per frame (AVCodecContext.ticks_per_frame, which the library does
// not expose for a probed stream), so an ordinary 29.97 fps movie would
// otherwise seem to run at 59.94. Other codecs keep their own clock: MPEG-4,
// for one, declares its time resolution in the bitstream. A clock the library
// leaves unknown is the stream's own time base.
AVRational codecFrameTimeBase(const AVStream* stream) {
    const AVRational codecBase = av_stream_get_codec_timebase(stream);
    // A zero or negative part means the library does not know the codec's clock.
    if (codecBase.num <= 0 || codecBase.den <= 0) return stream->time_base;
    const AVCodecID codec = stream->codecpar->codec_id;
    // Doubled to one frame: a field base of 1001/60000 becomes 1001/30000, one frame at 29.97 fps.
    if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_MPEG2VIDEO) return av_mul_q(codecBase, AVRational{2, 1});
    return codecBase;
}

}  // namespace

ConversionSession::ConversionSession(JobSink& sink, const StopFlag* stop) : m_sink(sink), m_stop(stop) {}

bool ConversionSession::createTemplates() {
    const AVMediaType types[] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA, AVMEDIA_TYPE_SUBTITLE};
    for (int i = 0; i < 4; ++i) {
        // Allocated with no codec, so each template exposes only the generic codec options; the
        // order video, audio, data, subtitle is the one setGenericOption indexes by.
        m_codecTemplates[i].reset(avcodec_alloc_context3(nullptr));
        if (!m_codecTemplates[i]) return false;
        m_codecTemplates[i]->codec_type = types[i];
    }
    m_formatTemplate.reset(avformat_alloc_context());
    return m_formatTemplate != nullptr;
}

void ConversionSession::resetParameters() {
    // Plans, the opened movie, the templates and the option names are cleared together;
    // createTemplates must run again before setGenericOption can accept options.
    m_plans.clear();
    m_source.reset();
    for (auto& codecTemplate : m_codecTemplates) codecTemplate.reset();
    m_formatTemplate.reset();
    m_genericOptionNames.clear();
    m_parameters = ConversionParameters{};
}

std::vector<NamedOption> ConversionSession::genericOptions(void* source, int flags) const {
    std::vector<NamedOption> options;
    if (!source) return options;
    for (const std::string& name : m_genericOptionNames) {
        // Only names that the source knows under the given flags are read, so an audio-only option
        // is not handed to a video encoder.
        if (!av_opt_find(source, name.c_str(), nullptr, flags, 0)) continue;
        uint8_t* value = nullptr;
        // av_opt_get returns the value as text, which must be freed with av_free.
        if (av_opt_get(source, name.c_str(), 0, &value) < 0 || !value) continue;
        options.emplace_back(name, reinterpret_cast<const char*>(value));
        av_free(value);
    }
    return options;
}

void ConversionSession::copyGenericOptions(void* target, void* source, int flags) const {
    if (!source) return;
    for (const std::string& name : m_genericOptionNames) {
        const AVOption* option = av_opt_find(source, name.c_str(), nullptr, flags, 0);
        if (!option) continue;
        uint8_t* value = nullptr;
        if (av_opt_get(source, name.c_str(), 0, &value) < 0 || !value) continue;
        // Errors from setting are ignored, so an option the target lacks is skipped.
        av_opt_set(target, name.c_str(), reinterpret_cast<const char*>(value), 0);
        av_free(value);
    }
}

Result<void> ConversionSession::forceFormat(const std::string& name) {
    // Both lookups are made, since the next file opened may be an input or an output; only when
    // neither knows the name is it an error.
    m_parameters.forcedInputFormat = av_find_input_format(name.c_str());
    m_parameters.forcedOutputFormat = av_guess_format(name.c_str(), nullptr, nullptr);
    if (!m_parameters.forcedInputFormat && !m_parameters.forcedOutputFormat) {
        return Error(formatMessage("Unknown input or output format: %s", name.c_str()));
    }
    return succeeded();
}

Result<void> ConversionSession::setFrameRate(const std::string& rate) {
    if (av_parse_video_rate(&m_parameters.frameRate, rate.c_str()) < 0) {
        return Error("Incorrect frame rate");
    }
    return succeeded();
}

Result<void> ConversionSession::setFrameSize(const std::string& size) {
    // Accepts WIDTHxHEIGHT or a size abbreviation the library knows.
    if (av_parse_video_size(&m_parameters.frameWidth, &m_parameters.frameHeight, size.c_str()) < 0) {
        return Error("Incorrect frame size");
    }
    // Odd sizes are refused: 641x480 fails, 640x480 passes.
    if (m_parameters.frameWidth % 2 != 0 || m_parameters.frameHeight % 2 != 0) {
        return Error("Frame size must be a multiple of 2");
    }
    return succeeded();
}

Result<void> ConversionSession::setAudioSampleRate(const std::string& rate) {
    m_parameters.audioSampleRate = decimalValue(rate);
    return succeeded();
}

Result<void> ConversionSession::setAudioChannels(const std::string& channels) {
    m_parameters.audioChannels = decimalValue(channels);
    return succeeded();
}

Result<void> ConversionSession::selectVideoCodec(const std::string& name) { return selectCodec(AVMEDIA_TYPE_VIDEO, name); }

Result<void> ConversionSession::selectAudioCodec(const std::string& name) { return selectCodec(AVMEDIA_TYPE_AUDIO, name); }

Result<void> ConversionSession::selectCodec(AVMediaType type, const std::string& name) {
    const auto choice = lookUpCodecName(name);
    if (!choice) return Error(formatMessage("Unknown codec '%s'", name.c_str()));
    const bool video = type == AVMEDIA_TYPE_VIDEO;
    // A copy choice and a codec id go into separate fields; takeStreamChoice returns both and then
    // clears both.
    if (choice->copy) {
        (video ? m_parameters.videoStreamCopy : m_parameters.audioStreamCopy) = true;
    } else {
        (video ? m_parameters.videoCodecId : m_parameters.audioCodecId) = choice->codecId;
    }
    return succeeded();
}

int ConversionSession::setGenericOption(const std::string& name, const std::string& value) {
    // Without templates no option can be stored, and the option is refused.
    if (!m_codecTemplates[0] || !m_formatTemplate) return -1;
    // Which template takes an option is decided by the video template's option
    // flags: video, audio, any (data) and subtitle, so "b" reaches the video
    // template and "ab" only the audio one.
    constexpr int kTypeFlags[] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0, AV_OPT_FLAG_SUBTITLE_PARAM};
    // The option found, whose own name is remembered: "vb" sets the option "b",
    // and it is "b" that is later copied onto the video encoder.
    const AVOption* found = nullptr;
    // Each type whose flags find the option on the video template gets it set on that type's own
    // template, so one name can reach several templates.
    for (int type = 0; type < 4; ++type) {
        const AVOption* option = av_opt_find(m_codecTemplates[0].get(), name.c_str(), nullptr, kTypeFlags[type], 0);
        if (!option) continue;
        if (av_opt_set(m_codecTemplates[type].get(), name.c_str(), value.c_str(), 0) >= 0) found = option;
    }
    // Not a codec option: the format template is tried next.
    if (!found) {
        const AVOption* option = av_opt_find(m_formatTemplate.get(), name.c_str(), nullptr, 0, 0);
        if (option && av_opt_set(m_formatTemplate.get(), name.c_str(), value.c_str(), 0) >= 0) found = option;
    }
    // Last try, a one-letter kind prefix: "ab" sets "b" on the audio template, "vb" on the video
    // one and "sb" on the subtitle one; any other first letter matches nothing.
    if (!found && name.size() > 1) {
        AVCodecContext* prefixed = nullptr;
        if (name[0] == 'a') prefixed = m_codecTemplates[1].get();
        if (name[0] == 'v') prefixed = m_codecTemplates[0].get();
        if (name[0] == 's') prefixed = m_codecTemplates[3].get();
        const std::string rest = name.substr(1);
        const AVOption* option = prefixed ? av_opt_find(prefixed, rest.c_str(), nullptr, 0, 0) : nullptr;
        if (option && av_opt_set(prefixed, rest.c_str(), value.c_str(), 0) >= 0) found = option;
    }
    if (!found) return -1;
    // The option's own name is stored, not the prefixed form that was typed.
    m_genericOptionNames.emplace_back(found->name);
    return 0;
}

ffmpeg::OpenedInput ConversionSession::openInputContext(const std::string& name) {
    ffmpeg::InputRequest request;
    request.stop = m_stop;
    request.forcedFormat = m_parameters.forcedInputFormat;
    // Allocated here so the chosen codec ids can be set before opening; a failed allocation
    // returns a default-constructed result.
    request.context.reset(avformat_alloc_context());
    if (!request.context) return {};
    request.context->video_codec_id = m_parameters.videoCodecId;
    request.context->audio_codec_id = m_parameters.audioCodecId;

    // What the old input parameters carried now goes to the demuxer as options;
    // demuxers that do not know an option leave it alone.
    ffmpeg::Dictionary options;
    // The current parameters become demuxer options, so values given before -i reach the demuxers
    // that know them.
    options.set("sample_rate", std::to_string(m_parameters.audioSampleRate));
    options.set("channels", std::to_string(m_parameters.audioChannels));
    options.set("framerate", std::to_string(m_parameters.frameRate.num) + "/" + std::to_string(m_parameters.frameRate.den));
    // A size is passed only when both sides are known.
    if (m_parameters.frameWidth > 0 && m_parameters.frameHeight > 0) {
        options.set("video_size", std::to_string(m_parameters.frameWidth) + "x" + std::to_string(m_parameters.frameHeight));
    }
    if (m_parameters.pixelFormat != AV_PIX_FMT_NONE) {
        options.set("pixel_format", av_get_pix_fmt_name(m_parameters.pixelFormat));
    }
    options.set("channel", "0");
    options.set("standard", m_parameters.videoStandard);
    // Generic options on the format template that apply to decoding are set on the context
    // directly.
    copyGenericOptions(request.context.get(), m_formatTemplate.get(), AV_OPT_FLAG_DECODING_PARAM);
    // Points at the local dictionary, which lives until openInput returns.
    request.options = &options;
    return ffmpeg::openInput(name, std::move(request));
}

void ConversionSession::noteFrameRateDifference(const AVStream* stream, int index) {
    const AVRational codecTimeBase = codecFrameTimeBase(stream);
    const AVRational streamRate = stream->r_frame_rate;
    // Matches when the frame period is the inverse of the stream rate: 1001/30000 against
    // 30000/1001 prints nothing.
    if (codecTimeBase.den == streamRate.num && codecTimeBase.num == streamRate.den) return;
    // Both sides are shown as frames per second, with 0 where a denominator is zero.
    m_sink.post(job::ConverterNotice{utf8ToUtf16(formatMessage(
        "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)", index,
        codecTimeBase.num ? static_cast<float>(codecTimeBase.den) / codecTimeBase.num : 0.0F, codecTimeBase.den,
        codecTimeBase.num, streamRate.den ? static_cast<float>(streamRate.num) / streamRate.den : 0.0F, streamRate.num,
        streamRate.den))});
}

void ConversionSession::takeVideoStreamValues(const AVStream* stream, int index) {
    const AVCodecParameters* codecpar = stream->codecpar;
    m_parameters.frameHeight = codecpar->height;
    m_parameters.frameWidth = codecpar->width;
    m_parameters.pixelFormat = static_cast<AVPixelFormat>(codecpar->format);
    // Display aspect from the sample aspect: 720x480 with sample aspect 8/9 gives 8/9 * 720 / 480
    // = 1.333; without a height it is 0.
    m_parameters.frameAspect =
        codecpar->height > 0
            ? static_cast<float>(av_q2d(stream->sample_aspect_ratio) * codecpar->width / codecpar->height)
            : 0.0F;
    noteFrameRateDifference(stream, index);
    const AVRational streamRate = stream->r_frame_rate;
    // A rate the demuxer could not tell keeps the earlier frame rate.
    if (streamRate.num > 0 && streamRate.den > 0) m_parameters.frameRate = streamRate;
}

void ConversionSession::takeStreamValues(const AVStream* stream, int index) {
    const AVCodecParameters* codecpar = stream->codecpar;
    if (codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        // Each audio stream overwrites these values, so with several streams the last one decides.
        m_parameters.audioChannels = codecpar->ch_layout.nb_channels;
        m_parameters.audioSampleRate = codecpar->sample_rate;
    } else if (codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        takeVideoStreamValues(stream, index);
    }
}

Result<void> ConversionSession::openInputFile(const std::string& name) {
    // A pass reads one movie.
    if (m_source) return Error("A pass reads one movie: " + name + " is a second one");
    ffmpeg::OpenedInput opened = openInputContext(name);
    if (opened.status == ffmpeg::InputStatus::CannotOpen) return Error(name + ": not a movie that can be read");
    if (opened.status == ffmpeg::InputStatus::NoStreamInfo) {
        return Error(formatMessage("%s: could not find codec parameters", name.c_str()));
    }
    m_source = MovieSource::from(std::move(opened.context));
    const AVFormatContext* context = m_source->context.get();
    // Streams are read in index order, so with several video streams the last one's values stay.
    for (unsigned i = 0; i < context->nb_streams; ++i) takeStreamValues(context->streams[i], static_cast<int>(i));
    // A forced format applies to this input only.
    m_parameters.clearForcedFormats();
    return succeeded();
}

VideoPlan ConversionSession::planVideo(const StreamChoice& choice, AVCodecID guessed) {
    VideoPlan plan;
    plan.handling = choice.copy ? StreamHandling::Copy : StreamHandling::Encode;
    // A codec chosen with an option wins; otherwise the container's guess for the file name is
    // used.
    plan.codec = choice.codecId != AV_CODEC_ID_NONE ? choice.codecId : guessed;
    plan.size = {m_parameters.frameWidth, m_parameters.frameHeight};
    plan.frameRate = m_parameters.frameRate;
    plan.bitRate = codecTemplate(TemplateKind::Video)->bit_rate;
    plan.pixelFormat = m_parameters.pixelFormat;
    // The inverse of the aspect computed from the input: 1.333 at 720x480 gives 1.333 * 480 / 720
    // = 0.889, which av_d2q with a bound of 255 turns into 8/9; a zero width gives 0.
    const double sampleAspect = m_parameters.frameWidth > 0 ? static_cast<double>(m_parameters.frameAspect) *
                                                                  m_parameters.frameHeight / m_parameters.frameWidth
                                                            : 0.0;
    plan.sampleAspect = av_d2q(sampleAspect, 255);
    // The size asked for is the size shown: a stored rotation is turned into the pictures.
    plan.rotation = RotationHandling::TurnPictures;
    plan.scalerFlags = m_parameters.scalerFlags;
    plan.threads = 1;
    plan.maxQuantizerDifference = m_parameters.maxQuantizerDifference;
    plan.options = genericOptions(codecTemplate(TemplateKind::Video), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    // Private options of the MPEG-family encoders; other encoders lack them.
    plan.options.emplace_back("rc_eq", m_parameters.rateControlEquation);
    plan.options.emplace_back("motion_est", m_parameters.motionEstimationMethod);
    return plan;
}

AudioPlan ConversionSession::planAudio(const StreamChoice& choice, AVCodecID guessed) {
    AudioPlan plan;
    plan.handling = choice.copy ? StreamHandling::Copy : StreamHandling::Encode;
    plan.codec = choice.codecId != AV_CODEC_ID_NONE ? choice.codecId : guessed;
    plan.sampleRate = m_parameters.audioSampleRate;
    plan.channels = m_parameters.audioChannels;
    plan.bitRate = codecTemplate(TemplateKind::Audio)->bit_rate;
    plan.options = genericOptions(codecTemplate(TemplateKind::Audio), AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    return plan;
}

Result<void> ConversionSession::openOutputFile(const std::string& name) {
    const AVOutputFormat* format = m_parameters.forcedOutputFormat;
    if (!format) format = av_guess_format(nullptr, name.c_str(), nullptr);
    if (!format) return Error(formatMessage("Unable for find a suitable output format for '%s'", name.c_str()));
    // Formats that write numbered files need a frame-number pattern, such as %d, in the name.
    if ((format->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(name.c_str())) {
        return Error(formatMessage("%s: the file name needs a frame number", name.c_str()));
    }

    OutputPlan plan;
    plan.path = name;
    plan.container = format->name;
    plan.notice = FailureNotice::Shown;
    // Both choices are taken even when a kind is not planned, so neither one carries over to a
    // later output file.
    const StreamChoice video = m_parameters.takeStreamChoice(AVMEDIA_TYPE_VIDEO);
    const StreamChoice audio = m_parameters.takeStreamChoice(AVMEDIA_TYPE_AUDIO);
    // A kind the opened movie does not have is not wanted.
    const bool wantVideo = (format->video_codec != AV_CODEC_ID_NONE || video.copy || video.codecId != AV_CODEC_ID_NONE) &&
                           (!m_source || m_source->video >= 0);
    const bool wantAudio = (format->audio_codec != AV_CODEC_ID_NONE || audio.copy || audio.codecId != AV_CODEC_ID_NONE) &&
                           (!m_source || m_source->audio >= 0);
    if (wantVideo) plan.video = planVideo(video, av_guess_codec(format, nullptr, name.c_str(), nullptr, AVMEDIA_TYPE_VIDEO));
    if (wantAudio) plan.audio = planAudio(audio, av_guess_codec(format, nullptr, name.c_str(), nullptr, AVMEDIA_TYPE_AUDIO));
    // Computed in single precision and truncated, as always.
    plan.muxPreload = static_cast<int64_t>(m_parameters.muxPreload * 1000000.0F);
    plan.muxMaxDelay = static_cast<int64_t>(m_parameters.muxMaxDelay * 1000000.0F);
    // Format-template options marked for encoding go to the muxer.
    plan.muxerOptions = genericOptions(m_formatTemplate.get(), AV_OPT_FLAG_ENCODING_PARAM);
    m_plans.push_back(std::move(plan));
    // A forced format applies to this output only.
    m_parameters.clearForcedFormats();
    return succeeded();
}

}  // namespace core
