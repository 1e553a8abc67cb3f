// The option parser and its handlers, without converting anything.
#include "convert/codec_names.h"
#include "convert/conversion_session.h"
#include "convert/option_table.h"
#include "convert/video_converter.h"
#include "convert/timeline.h"
#include "support/media_fixtures.h"
#include "support/recording_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::RecordingSink;
using core::ConversionSession;

namespace {

// Takes the options by value and puts the program name in front, so each test lists options only,
// in the shape conversionArguments returns. Without a table argument the conversion table is used.
core::Result<void> parse(ConversionSession& session, std::vector<std::string> options,
                       std::span<const core::OptionEntry> table = core::conversionOptions()) {
    options.insert(options.begin(), "ffmpeg");
    return core::parseOptions(options, table, session);
}

// Each option list must fail with exactly its message. An unknown name followed by a value fails
// as unrecognized, but at the end of the list it fails as missing its argument, like '-r' left
// last. Codec names are case-sensitive ('Copy' is refused), and a frame size must be non-zero and
// even (321 fails). An input that cannot be opened fails with an empty message.
TEST(ParseOptions, FailuresCarryTheirMessages) {
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-zzz", "1"}, "ffmpeg: unrecognized option '-zzz'\n"},
        {{"-zzz"}, "ffmpeg: missing argument for option '-zzz'\n"},
        {{"-ar", "44100", "-r"}, "ffmpeg: missing argument for option '-r'\n"},
        {{"-acodec", "h264"}, "Unknown codec 'h264'"},
        {{"-vcodec", "Copy"}, "Unknown codec 'Copy'"},
        {{"-f", "nosuchformat"}, "Unknown input or output format: nosuchformat"},
        {{"-r", "fast"}, "Incorrect frame rate"},
        {{"-s", "0x0"}, "Incorrect frame size"},
        {{"-s", "321x240"}, "Frame size must be a multiple of 2"},
        {{"out.nosuchextension"}, "Unable for find a suitable output format for 'out.nosuchextension'"},
        {{"-i", "/nonexistent/movie.avi"}, ""},  // ends without a message
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.options.front());
        RecordingSink sink;
        ConversionSession session(sink, nullptr);
        // Every parse here follows createTemplates, because generic options such as '-b' are
        // written into the codec templates, which resetParameters drops again.
        ASSERT_TRUE(session.createTemplates());
        const auto parsed = parse(session, test.options);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message(), test.message);
        // Errors come back only in the result; the sink gets no call at all.
        EXPECT_TRUE(sink.calls.empty());
    }
}

// Each handler must store its value, for example 'ntsc' as 30000/1001 and 'vga' as 640 by 480. The
// 'k' suffix multiplies by 1000, so '1024k' gives 1024000 and '96k' gives 96000.
TEST(ParseOptions, HandlersFillTheParameters) {
    RecordingSink sink;
    ConversionSession session(sink, nullptr);
    ASSERT_TRUE(session.createTemplates());
    ASSERT_TRUE(parse(session, {"-vcodec", "copy", "-acodec", "mp3", "-ar", "22050", "-ac", "2", "-r", "ntsc", "-s",
                                 "vga", "-b", "1024k", "-ab", "96k", "-f", "flv"}));
    const core::ConversionParameters& parameters = session.parameters();
    // '-vcodec copy' only raises the copy flag and leaves the video codec id at none, while '-f
    // flv' also leaves a non-null input format.
    EXPECT_TRUE(parameters.videoStreamCopy);
    EXPECT_FALSE(parameters.audioStreamCopy);
    EXPECT_EQ(parameters.videoCodecId, AV_CODEC_ID_NONE);
    EXPECT_EQ(parameters.audioCodecId, AV_CODEC_ID_MP3);
    EXPECT_EQ(parameters.audioSampleRate, 22050);
    EXPECT_EQ(parameters.audioChannels, 2);
    EXPECT_EQ(av_cmp_q(parameters.frameRate, AVRational{30000, 1001}), 0);
    EXPECT_EQ(parameters.frameWidth, 640);
    EXPECT_EQ(parameters.frameHeight, 480);
    ASSERT_NE(parameters.forcedOutputFormat, nullptr);
    EXPECT_STREQ(parameters.forcedOutputFormat->name, "flv");
    ASSERT_NE(parameters.forcedInputFormat, nullptr);
    // "-b" reaches the video template, "-ab" the audio one after it.
    EXPECT_EQ(session.codecTemplate(core::TemplateKind::Video)->bit_rate, 1024000);
    EXPECT_EQ(session.codecTemplate(core::TemplateKind::Audio)->bit_rate, 96000);
    EXPECT_EQ(session.genericOptionNames(), (std::vector<std::string>{"b", "ab"}));

    // "vb" is no option itself: the first letter picks the video template for "b".
    ASSERT_TRUE(parse(session, {"-vb", "500k", "-acodec", "copy", "-vcodec", "msmpeg4"}));
    EXPECT_EQ(session.codecTemplate(core::TemplateKind::Video)->bit_rate, 500000);
    EXPECT_EQ(session.codecTemplate(core::TemplateKind::Audio)->bit_rate, 96000);
    EXPECT_TRUE(session.parameters().audioStreamCopy);
    EXPECT_EQ(session.parameters().audioCodecId, AV_CODEC_ID_MP3);  // "copy" leaves the codec alone
    // 'msmpeg4' names V3, not V1, as the codec-name table also shows.
    EXPECT_EQ(session.parameters().videoCodecId, AV_CODEC_ID_MSMPEG4V3);

    // resetParameters returns to the defaults: one audio channel, no frame size, copy flags off,
    // no generic names and no templates. createTemplates must therefore run again before another
    // parse.
    session.resetParameters();
    EXPECT_EQ(session.parameters().audioChannels, 1);
    EXPECT_EQ(session.parameters().frameWidth, 0);
    EXPECT_FALSE(session.parameters().videoStreamCopy);
    EXPECT_TRUE(session.genericOptionNames().empty());
    EXPECT_EQ(session.codecTemplate(core::TemplateKind::Video), nullptr);
}

// An output name becomes a typed plan: what the options and the generic
// options set (also through a "v"/"a" prefix) is in its fields, and a kind
// of stream the opened movie lacks is left out.
TEST(ParseOptions, OutputNamesBecomeTypedPlans) {
    testing_support::TempDir dir;
    testing_support::MovieSpec silent;
    silent.audio = false;
    silent.seconds = 0.2;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "silent.avi", silent));
    RecordingSink sink;
    ConversionSession session(sink, nullptr);
    ASSERT_TRUE(session.createTemplates());
    // The options before 'out.flv' build the first plan. '-i' then opens the silent movie, and
    // '-s' and '-acodec' apply to 'second.flv'.
    ASSERT_TRUE(parse(session, {"-vb", "500k", "-ab", "96k", "-r", "24000/1001", "-ar", "22050", "-ac", "2",
                                 (dir / "out.flv").string(), "-i", (dir / "silent.avi").string(), "-s", "160x120",
                                 "-acodec", "mp3", (dir / "second.flv").string()}));
    ASSERT_EQ(session.plans().size(), 2U);
    const core::OutputPlan& plan = session.plans()[0];
    // The container comes from the '.flv' extension, and with no '-vcodec' given the video codec
    // is FLV1.
    EXPECT_EQ(plan.container, "flv");
    ASSERT_TRUE(plan.video && plan.audio);
    EXPECT_EQ(plan.video->codec, AV_CODEC_ID_FLV1);
    EXPECT_EQ(plan.video->bitRate, 500000);
    EXPECT_EQ(av_cmp_q(plan.video->frameRate, AVRational{24000, 1001}), 0);
    EXPECT_EQ(plan.audio->codec, AV_CODEC_ID_MP3);
    EXPECT_EQ(plan.audio->bitRate, 96000);
    EXPECT_EQ(plan.audio->sampleRate, 22050);
    EXPECT_EQ(plan.audio->channels, 2);
    // No option sets these two, so both values come from the plan's defaults.
    EXPECT_EQ(plan.muxPreload, 500000);
    EXPECT_EQ(plan.muxMaxDelay, 700000);

    // After "-i" the movie's own values hold where no option overrides them, and its missing sound is left out.
    const core::OutputPlan& second = session.plans()[1];
    ASSERT_TRUE(second.video);
    // '-acodec mp3' was given, yet the plan has no audio, because the opened movie has none.
    EXPECT_FALSE(second.audio);
    EXPECT_EQ(second.video->size, (core::PictureSize{160, 120}));
    // The 25 comes from the movie: the '-r 24000/1001' given before the first output name does not
    // reach this plan.
    EXPECT_EQ(av_cmp_q(second.video->frameRate, AVRational{25, 1}), 0);
}

// This table is built in place. The row flags, not the option names, decide how each argument is
// read and where it is stored. The row with an empty name and zero flags ends the table, as in the
// conversion table.
TEST(ParseOptions, DispatchesByFlags) {
    using core::ConversionParameters;
    const core::OptionEntry table[] = {
        {"std", 0x9, core::StringTarget{&ConversionParameters::videoStandard}, "", ""},
        {"qdiff", 0x81, core::IntTarget{&ConversionParameters::maxQuantizerDifference}, "", ""},
        {"one", 0x2, core::IntTarget{&ConversionParameters::audioSampleRate}, "", ""},
        {"preload", 0x101, core::FloatTarget{&ConversionParameters::muxPreload}, "", ""},
        {"", 0, core::PlainHandler{nullptr}, "", ""},
    };
    RecordingSink sink;
    ConversionSession session(sink, nullptr);
    ASSERT_TRUE(session.createTemplates());
    ASSERT_TRUE(parse(session, {"-std", "pal", "-qdiff", "7", "-one", "-preload", "0.25"}, table));
    EXPECT_EQ(session.parameters().videoStandard, "pal");
    EXPECT_EQ(session.parameters().maxQuantizerDifference, 7);
    EXPECT_EQ(session.parameters().audioSampleRate, 1);
    EXPECT_FLOAT_EQ(session.parameters().muxPreload, 0.25F);
    // Without a "default" row an unknown option is refused outright.
    EXPECT_EQ(parse(session, {"-b", "1k"}, table).error().message(), "ffmpeg: unrecognized option '-b'\n");
}

TEST(ParseOptions, OptionTableAndArgumentVector) {
    const auto table = core::conversionOptions();
    // Adding, removing or reordering a row in the conversion table means updating this count and
    // the list below.
    ASSERT_EQ(table.size(), 10U);
    std::vector<std::pair<std::string_view, int>> rows;
    for (const auto& entry : table) rows.emplace_back(entry.name, entry.flags);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string_view, int>>{{"f", 0x1},
                                                                    {"i", 0x1},
                                                                    {"r", 0x11},
                                                                    {"s", 0x11},
                                                                    {"vcodec", 0x11},
                                                                    {"ar", 0x21},
                                                                    {"ac", 0x21},
                                                                    {"acodec", 0x21},
                                                                    {"default", 0x435},
                                                                    {"", 0}}));

    // conversionArguments turns a job into a fixed vector. It puts the input after '-i', then FLV
    // output at 24000/1001 and 1024k video, then MP3 at 128k and 44100 Hz, and the output path
    // last. Paths with spaces stay single, unquoted elements.
    core::ConversionJob job;
    job.input = "/movies/a b.avi";
    job.output = "/gallery/a b.flv";
    EXPECT_EQ(core::conversionArguments(job),
              (std::vector<std::string>{"ffmpeg", "-i", "/movies/a b.avi", "-f", "flv", "-r", "24000/1001", "-b",
                                        "1024k", "-acodec", "mp3", "-ab", "128k", "-ar", "44100", "/gallery/a b.flv"}));
}

// The notice compares whole frames: H.264 and MPEG-2 decoders keep their
// clock in fields, which is no disagreement with the container. MPEG-4 here
// declares a 30000 Hz clock without a fixed picture rate, and an FLV stream
// has no codec clock of its own, so the stream's 1/1000 stands in for it.
TEST(OpenInputFile, RateNoticeComparesWholeFrames) {
    struct Case {
        const char* file;
        const char* codec;
        const char* rate;
        std::u16string notice;
    };
    const std::u16string prefix = u"Seems stream 0 codec frame rate differs from container frame rate: ";
    // Only mpeg4 and flv at 30000/1001 expect a notice. mpeg4 at 25 fps and the codecs with a
    // field clock expect none. A notice gives the codec rate and then the container rate, each
    // with two decimals and as a fraction.
    const Case cases[] = {
        {"mpeg4.avi", "mpeg4", "30000/1001", prefix + u"30000.00 (30000/1) -> 29.97 (30000/1001)"},
        {"mpeg4.avi", "mpeg4", "25", u""},
        {"mpeg2.mpg", "mpeg2video", "30000/1001", u""},
        {"mpeg2.mpg", "mpeg2video", "25", u""},
        {"h264.mov", "libx264", "30000/1001", u""},
        {"mjpeg.avi", "mjpeg", "30000/1001", u""},
        {"flv1.flv", "flv", "30000/1001", prefix + u"1000.00 (1000/1) -> 29.97 (30000/1001)"},
    };
    // One directory serves every case, and mpeg4.avi and mpeg2.mpg are written twice, each later
    // case replacing the file.
    testing_support::TempDir dir;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.codec) + " at " + test.rate);
        testing_support::MovieSpec spec;
        spec.width = 160;
        spec.height = 120;
        spec.seconds = 0.5;
        spec.audio = false;
        spec.videoCodec = test.codec;
        spec.frameRate = test.rate;
        ASSERT_TRUE(testing_support::makeTestMovie(dir / test.file, spec));

        RecordingSink sink;
        ConversionSession session(sink, nullptr);
        ASSERT_TRUE(session.createTemplates());
        // Opening the input alone raises the notice; no output is named.
        ASSERT_TRUE(parse(session, {"-i", (dir / test.file).string()}));
        // An empty notice in a case means the sink must receive no notice at all.
        const std::vector<std::u16string> expected =
            test.notice.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{test.notice};
        EXPECT_EQ(sink.notices, expected);
    }
}

// Each name maps to its id, with 'msmpeg4' giving V3, and 'copy' yields a choice with the copy
// flag set. Lookup is case-sensitive ('MP3' is refused), and 'h264', 'flv' and an empty name are
// absent.
TEST(CodecNames, TableNamesAndCopy) {
    const std::pair<const char*, AVCodecID> known[] = {
        {"mpeg1video", AV_CODEC_ID_MPEG1VIDEO}, {"msmpeg4", AV_CODEC_ID_MSMPEG4V3},
        {"msmpeg4v1", AV_CODEC_ID_MSMPEG4V1},   {"huffyuv", AV_CODEC_ID_HUFFYUV},
        {"mp3", AV_CODEC_ID_MP3},               {"s16le", AV_CODEC_ID_PCM_S16LE},
        {"g726", AV_CODEC_ID_ADPCM_G726},       {"vorbis", AV_CODEC_ID_VORBIS},
    };
    for (const auto& [name, id] : known) {
        SCOPED_TRACE(name);
        const auto choice = core::lookUpCodecName(name);
        ASSERT_TRUE(choice);
        EXPECT_FALSE(choice->copy);
        EXPECT_EQ(choice->codecId, id);
    }
    ASSERT_TRUE(core::lookUpCodecName("copy"));
    EXPECT_TRUE(core::lookUpCodecName("copy")->copy);
    for (const char* unknown : {"h264", "MP3", "flv", ""}) EXPECT_FALSE(core::lookUpCodecName(unknown)) << unknown;
}

// framesForDelay takes how far a picture lies ahead of the frames already written, counted in
// output periods. Below -1.1 it gives 0, so the picture is dropped. From -1.1 to 1.1 inclusive it
// gives 1. Above 1.1 it gives the delta rounded up, so 1.2 gives 2, 2.0 gives 2, 2.01 gives 3 and
// 14.5 gives 15.
TEST(FramesForDelay, DropsRepeatsAndRoundsAwayFromZero) {
    const std::pair<double, int64_t> cases[] = {
        {-5.0, 0}, {-1.11, 0}, {-1.1, 1}, {0.0, 1}, {0.8, 1}, {1.1, 1}, {1.2, 2}, {2.0, 2}, {2.01, 3}, {14.5, 15},
    };
    for (const auto& [delta, frames] : cases) EXPECT_EQ(core::framesForDelay(delta), frames) << delta;
}

}  // namespace
