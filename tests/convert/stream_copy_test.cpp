// Streams passed through unchanged ("-vcodec copy", "-acodec copy"), which the
// gallery's own conversion never asks for but the option table offers.
#include "convert/conversion_session.h"
#include "convert/option_table.h"
#include "convert/transcoder.h"
#include "support/recording_sink.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::RecordingSink;
using testing_support::TempDir;

namespace {

// Copying both streams must leave every packet as it was. ffprobe's listing of the copy, covering
// the streams and each packet's index, pts, size and flags, must equal the source's listing.
TEST(StreamCopy, PassesPacketsThroughUnchanged) {
    TempDir dir;
    testing_support::MovieSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.videoCodec = "flv";
    spec.audioCodec = "libmp3lame";
    spec.sampleRate = 22050;
    ASSERT_TRUE(testing_support::makeTestMovie(dir / "source.flv", spec));

    RecordingSink sink;
    core::ConversionSession session(sink, nullptr);
    ASSERT_TRUE(session.createTemplates());
    const std::vector<std::string> arguments = {"ffmpeg",  "-i",     (dir / "source.flv").string(),
                                                "-vcodec", "copy",   "-acodec",
                                                "copy",    (dir / "copy.flv").string()};
    ASSERT_FALSE(core::parseOptions(arguments, core::conversionOptions(), session));
    ASSERT_TRUE(session.source());
    // Progress for the whole transcode spans 0 to 100 on the sink.
    core::ProgressScope progress(sink, 0, 100);
    // One output name gives one plan, and so one result.
    const auto results = core::transcode(*session.source(), session.plans(), progress, nullptr);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_TRUE(results[0].ok());
    session.resetParameters();

    const auto describe = [](const std::filesystem::path& file) {
        return testing_support::ffprobe(
            file, {"-show_entries", "stream=codec_name,width,height,sample_rate,channels:packet=stream_index,pts,size,flags",
                   "-of", "csv"});
    };
    const std::string source = describe(dir / "source.flv");
    // The source really holds FLV1 video and MP3 audio, so the comparison below is not between two
    // empty listings.
    EXPECT_NE(source.find("flv1"), std::string::npos);
    EXPECT_NE(source.find("mp3"), std::string::npos);
    // The whole listing is compared, so a re-encoded stream or a moved timestamp fails.
    EXPECT_EQ(describe(dir / "copy.flv"), source);
}

}  // namespace
