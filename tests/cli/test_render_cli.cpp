// kestrova-render as a user runs it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <regex>
#include <sstream>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/png_text.h"
#include "tests/support/video_reader.h"


TEST(RenderCli, HelpDescribesTheOptions) {
  const CliRun help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--product"), std::string::npos);
  EXPECT_NE(help.output.find("--background"), std::string::npos);
}

TEST(RenderCli, BadArgumentsFailWithAClearMessage) {
  const std::string longTitle = "-o x.png --title " + std::string(4097, 'T');
  struct Case {
    const char* arguments;
    const char* says;
  };
  const Case cases[] = {
      {"", "no output file"},
      {"-o x.png --style 8", "--style"},
      {"-o x.png --size 0x10", "--size"},
      {"-o x.png --size 640", "--size"},
      {"-o x.png --product teapot", "--product"},
      {"-o x.png --rotation 1,2", "--rotation"},
      {"-o x.png --rotation a,b,c", "--rotation"},
      {"-o x.png --background 12345G", "--background"},
      {"-o x.gif", ".png, .jpg, .jpeg or .bmp"},
      {"-o x.jpg --quality 0", "--quality"},
      {"-o x.png --frobnicate", "unknown argument"},
      {"-o", "needs a value"},
      {"-o x.png --strict", "--preflight"},
      {"--turntable 1 --video x.mp4 --size 16000x16000", "35651584 pixels a frame"},
      {"--turntable 1 --video x.webm --size 16386x2", "16384 a side"},
      {"--turntable 1 --video x.webm --size 4098x4096", "16777216 pixels a frame"},
      {"--preflight --video x.mp4 --turntable 2", "--preflight"},
      // 40 to 81 lb offset paper at 1.4801 g/m2 a pound: 59.204 to 119.888.
      {"-o x.png --product book --pages 100 --paper 59.2", "59.3 to 119.8"},
      {"-o x.png --product book --pages 100 --paper 119.9", "59.3 to 119.8"},
      {longTitle.c_str(), "a title is at most 4096"},
  };
  for (const Case& c : cases) {
    const CliRun result = run(c.arguments);
    EXPECT_NE(result.status, 0) << c.arguments;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << c.arguments << ": " << result.output;
  }
}

TEST(RenderCli, WritesPngAndBmpOfTheAskedSize) {
  QTemporaryDir dir;
  const std::string png = dir.path().toStdString() + "/shot.png";
  const CliRun made = run("-o " + png + " --size 203x150 --background 102030 --style 7 --lighting");
  ASSERT_EQ(made.status, 0) << made.output;
  const QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 203);
  EXPECT_EQ(image.height(), 150);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0x10, 0x20, 0x30));
  EXPECT_NE(image.pixelColor(101, 75), QColor(0x10, 0x20, 0x30)) << "the cube fills the middle";

  const std::string bmp = dir.path().toStdString() + "/shot.bmp";
  ASSERT_EQ(run("-o " + bmp + " --size 203x150 --product screenshot").status, 0);
  std::ifstream in(bmp, std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<long>(in.tellg()), 54 + 200 * 150 * 3);
}

TEST(RenderCli, UnwritableOutputFails) {
  const CliRun result = run("-o /nonexistent-folder/shot.png --size 32x32");
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.output.find("cannot write"), std::string::npos);
}

TEST(RenderCli, InfoReportsWhatTheModelLoaderRead) {
  const CliRun page = run(std::string("--info ") + KESTROVA_PROGRAM_DIR + "/Books/Page1.3ds");
  ASSERT_EQ(page.status, 0) << page.output;
  EXPECT_NE(page.output.find("\"name\": \"Pages\""), std::string::npos) << page.output;
  EXPECT_NE(page.output.find("\"vertices\": 24"), std::string::npos);
  EXPECT_NE(page.output.find("\"hasTexture\": true"), std::string::npos);
  EXPECT_NE(page.output.find("\"textureFile\": \"ePage.jpg\""), std::string::npos);

  QTemporaryDir dir;
  const std::string bad = dir.path().toStdString() + "/bad.3ds";
  std::ofstream(bad, std::ios::binary) << "MM\x06\x00\x00";
  const CliRun refused = run("--info " + bad);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("Unable to load PRIMARY chuck"), std::string::npos) << refused.output;
  EXPECT_NE(run("--info /nonexistent/x.3ds").status, 0);
}

TEST(RenderCli, RendersFramesOfAProject) {
  QTemporaryDir dir;
  const std::string sample = std::string("\"") + KESTROVA_PROGRAM_DIR + "/Sequences/04 Cube.TSMR\"";
  const std::string one = dir.path().toStdString() + "/one.png";
  const CliRun single = run(sample + " --frame 100 --size 160x120 -o " + one);
  ASSERT_EQ(single.status, 0) << single.output;
  EXPECT_EQ(QImage(QString::fromStdString(one)).width(), 160);

  const std::string pattern = dir.path().toStdString() + "/f_%04d.png";
  const CliRun range = run(sample + " --frames 10-12 --size 64x48 -o " + pattern);
  ASSERT_EQ(range.status, 0) << range.output;
  EXPECT_NE(range.output.find("Rendered frame 12 of 10-12 (100%)"), std::string::npos) << range.output;
  for (int f : {10, 11, 12}) {
    char name[64];
    std::snprintf(name, sizeof name, "/f_%04d.png", f);
    EXPECT_FALSE(QImage(dir.path() + name).isNull()) << name;
  }
  // From a folder whose own name holds a "%": only the name given counts.
  const std::string percent = dir.path().toStdString() + "/100% done";
  std::filesystem::create_directory(percent);
  const CliRun there = runProgram("cd \"" + percent + "\" && " + KESTROVA_RENDER,
                                  sample + " --frames 3-4 --size 64x48 -o f_%02d.png");
  ASSERT_EQ(there.status, 0) << there.output;
  EXPECT_FALSE(QImage(QString::fromStdString(percent + "/f_04.png")).isNull()) << there.output;
  EXPECT_NE(run(sample + " --frame 9999 -o " + one).status, 0) << "past the animation";
  EXPECT_NE(run(sample + " --frames 5-2 -o " + pattern).status, 0);
  EXPECT_NE(run(sample + " --frames 1-2 -o " + one).status, 0) << "no frame number in the name";
}

TEST(RenderCli, InfoReportsWhatTheProjectReaderRead) {
  const std::string sample = std::string("\"") + KESTROVA_PROGRAM_DIR + "/Sequences/04 Cube.TSMR\"";
  const CliRun info = run("--info " + sample);
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("\"formatVersion\": 5"), std::string::npos);
  EXPECT_NE(info.output.find("\"boxStyle\": 7"), std::string::npos);
  EXPECT_NE(info.output.find("\"websiteLink\": \"http://www.kestrova.example/samples/cube.html\""),
            std::string::npos);
  EXPECT_NE(info.output.find("\"keys\": ["), std::string::npos);

  QTemporaryDir dir;
  const std::string bad = dir.path().toStdString() + "/bad.TSMR";
  std::ofstream(bad, std::ios::binary) << "short";
  const CliRun refused = run("--info " + bad);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("not a project"), std::string::npos) << refused.output;
  EXPECT_NE(run(bad + " -o " + dir.path().toStdString() + "/x.png").status, 0);
}

TEST(Manual, EveryLinkAndPictureResolves) {
  const std::string folder = std::string(KESTROVA_PROGRAM_DIR) + "/Manual/";
  std::ifstream in(folder + "index.html");
  ASSERT_TRUE(in) << "the build writes the manual";
  const std::string page((std::istreambuf_iterator<char>(in)), {});
  const std::regex reference(R"re((href|src)="([^"]*)")re");
  int links = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), reference); it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[2];
    ++links;
    if (target.rfind('#', 0) == 0) {
      EXPECT_NE(page.find("id=\"" + target.substr(1) + "\""), std::string::npos) << target;
    } else {
      EXPECT_EQ(target.find(':'), std::string::npos) << target << ": the manual stays on this machine";
      EXPECT_TRUE(std::filesystem::is_regular_file(folder + target)) << target;
    }
  }
  EXPECT_GE(links, 12);
  for (const char* section : {"getting-started", "mouse", "control-panel", "keyframes", "projects", "exporting",
                              "command-line", "shortcuts"}) {
    EXPECT_NE(page.find(std::string("id=\"") + section + "\""), std::string::npos) << section;
  }
}

TEST(CommandLines, VersionHelpAndMistakesWithoutADisplay) {
  for (const std::string& program : {std::string(KESTROVA_RENDER), std::string(KESTROVA_WINDOW)}) {
    const std::string name = std::filesystem::path(program).filename().string();
    const CliRun version = runProgram("env -u DISPLAY -u WAYLAND_DISPLAY " + program, "--version");
    EXPECT_EQ(version.status, 0) << name;
    EXPECT_EQ(version.output, name + " 1.0.0\n");
    const CliRun help = runProgram("env -u DISPLAY -u WAYLAND_DISPLAY " + program, "--help");
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_NE(help.output.find("--version"), std::string::npos) << name;
    const CliRun wrong = runProgram("env -u DISPLAY -u WAYLAND_DISPLAY " + program, "--frobnicate");
    EXPECT_EQ(wrong.status, 2) << name;
    EXPECT_NE(wrong.output.find("frobnicate"), std::string::npos) << name << ": " << wrong.output;
  }
  const CliRun open = runProgram("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(KESTROVA_WINDOW), "--open");
  EXPECT_EQ(open.status, 2) << "--open needs its file";
}

TEST(RenderCli, AnOutputThatCannotBeWrittenSaysWhyAndWritesNothing) {
  const CliRun result = run("-o /nonexistent-folder/shot.png --size 64x64");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("cannot write /nonexistent-folder/shot.png: No such file or directory"),
            std::string::npos)
      << result.output;
}

TEST(RenderCli, JpegAtTheQualityAsked) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string fine = dir.path().toStdString() + "/fine.jpg";
  const std::string rough = dir.path().toStdString() + "/rough.jpeg";
  ASSERT_EQ(run("-o " + fine + " --size 320x200 --quality 95").status, 0);
  ASSERT_EQ(run("-o " + rough + " --size 320x200 --quality 10").status, 0);
  const QImage picture(QString::fromStdString(fine), "JPEG");
  EXPECT_EQ(picture.size(), QSize(320, 200));
  EXPECT_GT(std::filesystem::file_size(fine), std::filesystem::file_size(rough));
}

TEST(RenderCli, FrameNamesTakeOneNumberFieldAndNothingElse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string sample = std::string(KESTROVA_PROGRAM_DIR) + "/Sequences/01 Retail Box.TSMR";
  for (const char* pattern : {"x%s%s.png", "x%d%d.png", "x%n.png", "x.png"}) {
    const CliRun refused = run("'" + sample + "' --frames 0-1 --size 32x32 -o '" + dir.path().toStdString() + "/" +
                               pattern + "'");
    EXPECT_EQ(refused.status, 2) << pattern;
    EXPECT_NE(refused.output.find("out_%04d.png"), std::string::npos) << pattern;
  }
  ASSERT_EQ(run("'" + sample + "' --frames 8-9 --size 32x32 -o '" + dir.path().toStdString() + "/f_%03d.png'").status,
            0);
  EXPECT_TRUE(std::filesystem::exists(dir.path().toStdString() + "/f_008.png"));
  EXPECT_TRUE(std::filesystem::exists(dir.path().toStdString() + "/f_009.png"));
}

TEST(RenderCli, RelativeNamesAreTheUsersFromTheirOwnFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::filesystem::copy_file(std::string(KESTROVA_PROGRAM_DIR) + "/Sequences/04 Cube.TSMR",
                             dir.path().toStdString() + "/cube.TSMR");
  const CliRun result = runProgram("cd '" + dir.path().toStdString() + "' && " + KESTROVA_RENDER,
                                   "cube.TSMR -o here.png --size 64x64");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(std::filesystem::exists(dir.path().toStdString() + "/here.png"));
}

TEST(RenderCli, InfoBeforeOrAfterItsFileAndNeverOnAStream) {
  const std::string sample = "'" + std::string(KESTROVA_PROGRAM_DIR) + "/Sequences/04 Cube.TSMR'";
  const CliRun after = run(sample + " --info");
  EXPECT_EQ(after.status, 0) << after.output;
  EXPECT_EQ(after.output, run("--info " + sample).output);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string zero = dir.path().toStdString() + "/zero.TSMR";
  std::filesystem::create_symlink("/dev/zero", zero);
  const CliRun stream = run("--info " + zero);
  EXPECT_EQ(stream.status, 1);
  EXPECT_NE(stream.output.find("not a regular file"), std::string::npos) << stream.output;
}

TEST(RenderCli, TransparentPngsAndFacesForThisRenderOnly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString();
  const std::string clear = folder + "/clear.png";
  ASSERT_EQ(run("-o " + clear + " --size 160x120 --transparent --supersample 2").status, 0);
  const QImage picture(QString::fromStdString(clear));
  ASSERT_TRUE(picture.hasAlphaChannel());
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(picture.pixel(80, 60)), 255);
  EXPECT_EQ(run("-o " + folder + "/clear.jpg --transparent").status, 2) << "JPEG has no alpha";

  QImage red(32, 32, QImage::Format_RGB32);
  red.fill(QColor(220, 20, 20));
  ASSERT_TRUE(red.save(QString::fromStdString(folder + "/red.png")));
  const CliRun faced = runProgram("cd '" + folder + "' && " + std::string(KESTROVA_RENDER),
                                  "-o faced.png --size 160x120 --rotation 0,0,0 --face front=red.png");
  ASSERT_EQ(faced.status, 0) << faced.output;
  const QImage shot(QString::fromStdString(folder + "/faced.png"));
  const QColor centre = shot.pixelColor(80, 60);
  EXPECT_GT(centre.red(), 180);
  EXPECT_LT(centre.green(), 60);
  const CliRun missing = run("-o " + folder + "/x.png --face front=" + folder + "/none.png");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("none.png"), std::string::npos) << missing.output;
  EXPECT_EQ(run("-o " + folder + "/x.png --face lid=red.png").status, 2);
}

TEST(RenderCli, VideosOfAProjectAndATurntable) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString();
  const std::string sample = "'" + std::string(KESTROVA_PROGRAM_DIR) + "/Sequences/04 Cube.TSMR'";
  const CliRun animation = run(sample + " --video " + folder + "/cube.mp4 --size 160x120 --fps 25");
  ASSERT_EQ(animation.status, 0) << animation.output;
  kestrova::RgbaImage first;
  const kestrova::test::VideoInfo info = kestrova::test::ReadVideo(folder + "/cube.mp4", 0, &first);
  EXPECT_EQ(info.frames, 330) << "every baked frame of the sample";
  EXPECT_NEAR(info.fps, 25.0, 0.01);
  ASSERT_EQ(run(sample + " -o " + folder + "/first.png --size 160x120 --frame 0").status, 0);
  const QImage still(QString::fromStdString(folder + "/first.png"));
  double difference = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      const QColor c = still.pixelColor(x, y);
      const uint8_t* v = first.at(x, y);
      difference += std::abs(c.red() - v[0]) + std::abs(c.green() - v[1]) + std::abs(c.blue() - v[2]);
    }
  }
  EXPECT_LT(difference / (160 * 120 * 3), 12.0) << "the video's first frame is the PNG of frame 0";

  // Eight frames of one turn: the last is the turn's last step, not the first again.
  ASSERT_EQ(run("--turntable 1 --fps 8 --video " + folder + "/spin.webm --size 160x120").status, 0);
  kestrova::RgbaImage last;
  kestrova::RgbaImage start;
  EXPECT_EQ(kestrova::test::ReadVideo(folder + "/spin.webm", 7, &last).frames, 8);
  kestrova::test::ReadVideo(folder + "/spin.webm", 0, &start);
  ASSERT_EQ(run("-o " + folder + "/step.png --size 160x120 --rotation 30,345,0").status, 0);
  const QImage step(QString::fromStdString(folder + "/step.png"));
  double toStep = 0;
  double toStart = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      const QColor c = step.pixelColor(x, y);
      toStep += std::abs(c.red() - last.at(x, y)[0]) + std::abs(c.blue() - last.at(x, y)[2]);
      toStart += std::abs(start.at(x, y)[0] - last.at(x, y)[0]) + std::abs(start.at(x, y)[2] - last.at(x, y)[2]);
    }
  }
  EXPECT_LT(toStep, toStart / 3) << "the last frame is 315 degrees on, one step before the start";

  const CliRun failed = run(sample + " --video /nonexistent-folder/x.mp4 --size 160x120");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.output.find("/nonexistent-folder/x.mp4"), std::string::npos) << failed.output;
  EXPECT_EQ(run("--video " + folder + "/x.mp4").status, 2) << "nothing to animate";
}

TEST(RenderCli, TimingsSayWhereTheTimeAndMemoryWent) {
  QTemporaryDir dir;
  const std::string out = dir.path().toStdString() + "/timed.png";
  const CliRun timed = run("-o " + out + " --size 64x48 --timings");
  ASSERT_EQ(timed.status, 0) << timed.output;
  const std::regex line(R"(kestrova-render: timings \(ms\): options [0-9.]+, context [0-9.]+, scene [0-9.]+, )"
                        R"(pictures [0-9.]+, draw and write [0-9.]+, other [0-9.]+, total [0-9.]+; VmHWM [0-9.]+ MiB)");
  EXPECT_TRUE(std::regex_search(timed.output, line)) << timed.output;
  EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(64, 48));
  EXPECT_EQ(run("-o " + out + " --size 64x48").output.find("timings"), std::string::npos) << "only when asked";
}

TEST(RenderCli, AVideoModuleThatCannotBeLoadedIsNamed) {
  QTemporaryDir dir;
  const std::string fake = dir.path().toStdString() + "/kestrova-video.so";
  std::ofstream(fake) << "not a library";
  const CliRun result = runProgram("KESTROVA_VIDEO_MODULE='" + fake + "' " + std::string(KESTROVA_RENDER),
                                   "--turntable 1 --fps 2 --size 64x48 --video " + dir.path().toStdString() + "/t.gif");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("the video module " + fake + " could not be loaded"), std::string::npos)
      << result.output;
  EXPECT_FALSE(std::filesystem::exists(dir.path().toStdString() + "/t.gif"));
}

// ---- Batches ----

namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A CSV of `rows` small box renders, turned a little more each row.
void writeBatch(const fs::path& csv, int rows) {
  std::ofstream out(csv);
  out << "output,rotation,size\n";
  for (int i = 0; i < rows; ++i) out << "out/" << i << ".png,\"30," << 10 * i << ",0\",96x72\n";
}

}  // namespace

TEST(RenderBatch, QuotedCellsHoldCommasAndLineBreaksAndABadRowFailsAlone) {
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  {
    std::ofstream csv(folder / "jobs.csv");
    csv << "output,rotation,face.front,size\n"
        << "\"comma, name.png\",\"10,20,0\",,64x48\n"
        << "\"two\nlines.png\",,,64x48\n"
        << "broken.png,,no-such-picture.png,64x48\n"
        << "\xC3\xA9t\xC3\xA9.png,,,64x48\n";
  }
  const CliRun batch = run("--batch " + (folder / "jobs.csv").string());
  EXPECT_EQ(batch.status, 1) << batch.output;
  EXPECT_TRUE(fs::exists(folder / "comma, name.png"));
  EXPECT_TRUE(fs::exists(folder / "two\nlines.png"));
  EXPECT_TRUE(fs::exists(folder / "\xC3\xA9t\xC3\xA9.png")) << "UTF-8 names";
  EXPECT_FALSE(fs::exists(folder / "broken.png"));
  EXPECT_EQ(QImage(QString::fromStdString((folder / "comma, name.png").string())).width(), 64);
  EXPECT_NE(batch.output.find("row 4/4"), std::string::npos) << "the rows after a failure still render";
  EXPECT_NE(batch.output.find("3 rows rendered, 1 failed"), std::string::npos) << batch.output;
  EXPECT_NE(batch.output.find("row 3 ("), std::string::npos) << "the failed row by number";
  EXPECT_NE(batch.output.find("no-such-picture.png"), std::string::npos) << "and why";

  std::ofstream(folder / "bad.csv") << "output,teapot\nx.png,1\n";
  const CliRun unknown = run("--batch " + (folder / "bad.csv").string());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.output.find("\"teapot\""), std::string::npos) << unknown.output;
}

TEST(RenderBatch, RunsAndShardSplitsGiveTheSameBytesWithTheirTextReadByLibpng) {
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  writeBatch(folder / "jobs.csv", 6);
  fs::create_directory(folder / "out");
  ASSERT_EQ(run("--batch " + (folder / "jobs.csv").string()).status, 0);
  std::vector<std::string> whole;
  for (int i = 0; i < 6; ++i) whole.push_back(bytesOf(folder / "out" / (std::to_string(i) + ".png")));
  for (int shards : {1, 2, 4}) {
    fs::remove_all(folder / "out");
    fs::create_directory(folder / "out");
    for (int k = shards - 1; k >= 0; --k) {
      const CliRun part = run("--batch " + (folder / "jobs.csv").string() + " --shard " + std::to_string(k) + "/" +
                              std::to_string(shards));
      ASSERT_EQ(part.status, 0) << part.output;
    }
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(bytesOf(folder / "out" / (std::to_string(i) + ".png")), whole[static_cast<size_t>(i)])
          << "row " << i << " in " << shards << " shards";
    }
  }
  // Shard 1 of 4 takes rows 1 and 5 and nothing else.
  fs::remove_all(folder / "out");
  fs::create_directory(folder / "out");
  ASSERT_EQ(run("--batch " + (folder / "jobs.csv").string() + " --shard 1/4").status, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fs::exists(folder / "out" / (std::to_string(i) + ".png")), i % 4 == 1) << i;
  // The text chunks, as libpng reads them.
  const std::map<std::string, std::string> text = kestrova::test::PngText((folder / "out" / "1.png").string());
  ASSERT_EQ(text.count("Software"), 1u);
  EXPECT_EQ(text.at("Software").rfind("Kestrova kestrova-render ", 0), 0u);
  EXPECT_NE(text.at("Options").find("--rotation 30,10,0"), std::string::npos) << text.at("Options");
  EXPECT_EQ(text.at("Options").find("--shard"), std::string::npos);
  ASSERT_EQ(run("-o " + (folder / "bare.png").string() + " --size 64x48 --no-metadata").status, 0);
  EXPECT_TRUE(kestrova::test::PngText((folder / "bare.png").string()).empty());
}

TEST(RenderBatch, AProjectsDigestIsTheFilesSha256AndJpegKeepsTheTextAsItsComment) {
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  const fs::path sample = fs::path(KESTROVA_PROGRAM_DIR) / "Sequences" / "01 Retail Box.TSMR";
  ASSERT_EQ(run("\"" + sample.string() + "\" -o " + (folder / "p.png").string() + " --size 64x48").status, 0);
  const std::string digest = kestrova::test::PngText((folder / "p.png").string())["Project SHA-256"];
  // sha256sum, not our code, says what the digest is.
  const CliRun sum = runProgram("sha256sum", "\"" + sample.string() + "\"");
  ASSERT_EQ(sum.status, 0);
  EXPECT_EQ(digest, sum.output.substr(0, 64));
  ASSERT_EQ(run("-o " + (folder / "p.jpg").string() + " --size 64x48").status, 0);
  const std::string jpeg = bytesOf(folder / "p.jpg");
  EXPECT_NE(jpeg.find("\xFF\xFE"), std::string::npos) << "a comment segment";
  EXPECT_NE(jpeg.find("Kestrova kestrova-render"), std::string::npos);
}

// A face's picture or a one-piece cover (540 x 390: the default box's
// template at that width), saved again, is drawn again.
TEST(RenderWatch, RendersAgainAfterEverySaveAndStopsWhenAsked) {
  for (const bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "--wrap" : "--face");
    QTemporaryDir dir;
    const QString face = dir.path() + "/cover.png";
    const QString out = dir.path() + "/shot.png";
    auto save = [&face, wrap](QColor colour) {
      QImage cover(wrap ? 540 : 32, wrap ? 390 : 32, QImage::Format_RGB32);
      cover.fill(colour);
      ASSERT_TRUE(cover.save(face + ".saving", "PNG"));
      fs::rename((face + ".saving").toStdString(), face.toStdString());
    };
    save(QColor(230, 20, 20));
    QProcess render;
    QStringList arguments = {"-o", out, "--size", "96x72", "--rotation", "0,0,0", "--watch"};
    arguments << (wrap ? QStringList{"--wrap", face} : QStringList{"--face", "front=" + face});
    render.start(KESTROVA_RENDER, arguments);
    ASSERT_TRUE(render.waitForStarted());
    QByteArray said;
    auto waitFor = [&](int watching) {
      QElapsedTimer clock;
      clock.start();
      while (said.count("Watching") < watching && clock.elapsed() < 15000) {
        render.waitForReadyRead(200);
        said += render.readAllStandardOutput();
      }
      return said.count("Watching") >= watching;
    };
    ASSERT_TRUE(waitFor(1)) << said.toStdString();
    EXPECT_GT(QImage(out).pixelColor(48, 36).red(), 150) << "the red cover";
    save(QColor(20, 20, 230));
    ASSERT_TRUE(waitFor(2)) << said.toStdString();
    EXPECT_GT(QImage(out).pixelColor(48, 36).blue(), 150) << "drawn again with the blue one";
    render.terminate();
    ASSERT_TRUE(render.waitForFinished(10000));
    EXPECT_EQ(render.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(render.exitCode(), 0);
  }
}

TEST(RenderPreflight, WarnsOfSoftFacesAtLargeSizesAndStrictMakesThatAFailure) {
  const CliRun large = run("--preflight --size 3840x2160");
  EXPECT_EQ(large.status, 0) << large.output;
  EXPECT_NE(large.output.find("warning: Front: stretched"), std::string::npos) << large.output;
  EXPECT_EQ(run("--preflight --size 3840x2160 --strict").status, 1);
  const CliRun small = run("--preflight --size 640x360 --strict");
  EXPECT_EQ(small.status, 0) << small.output;
  EXPECT_EQ(small.output.find("warning:"), std::string::npos) << small.output;

  // A drawing on the front is drawn at the size shown: never stretched.
  QTemporaryDir dir;
  const std::string svg = dir.path().toStdString() + "/front.svg";
  std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"100\">"
                        "<rect width=\"80\" height=\"100\" fill=\"#c03030\"/></svg>";
  const CliRun json = run("--preflight --json --size 3840x2160 --face front=" + svg);
  ASSERT_EQ(json.status, 0) << json.output;
  const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(json.output)).object();
  EXPECT_EQ(report["width"].toInt(), 3840);
  const QJsonArray faces = report["faces"].toArray();
  // Only the front was given: the other five show plain card and say so.
  ASSERT_EQ(faces.size(), 1) << json.output;
  EXPECT_EQ(report["plainFaces"].toArray().size(), 5) << json.output;
  for (const QJsonValue face : faces) {
    const QJsonObject f = face.toObject();
    if (f["face"].toString() != "Front") continue;
    EXPECT_TRUE(f["drawing"].toBool());
    EXPECT_EQ(f["stretch"].toDouble(), 1.0);
    EXPECT_EQ(f["file"].toString().toStdString(), svg);
    // 80 x 100 on a face of 5.2 by 6.6: 1.5 % wider.
    EXPECT_NEAR(f["aspectDifference"].toDouble(), (80.0 / 100) / (5.2 / 6.6) - 1, 1e-3);
  }
}

namespace {

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Files in `folder` other than `keep`: temporaries left behind.
std::vector<std::string> othersIn(const std::string& folder, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
  }
  return names;
}

// Each output kind, written where it cannot fit, over an older file.
struct Overwrite {
  const char* name;
  const char* arguments;
};
constexpr Overwrite kOverwrites[] = {
    {"shot.png", "-o {} --size 3000x3000"},
    {"shot.jpg", "-o {} --size 3000x3000 --quality 100"},
    {"shot.bmp", "-o {} --size 3000x3000"},
    {"spin.mp4", "--video {} --turntable 2 --size 1280x720"},
    {"spin.webm", "--video {} --turntable 2 --size 1280x720"},
};

std::string withOutput(const char* pattern, const std::string& path) {
  std::string arguments = pattern;
  arguments.replace(arguments.find("{}"), 2, path);
  return arguments;
}

}  // namespace

TEST(RenderExports, AWriteThatDoesNotFitKeepsTheOldFileByteForByte) {
  // A file-size limit (any user) and a full disk (root mounts a small tmpfs).
  QTemporaryDir dir;
  const std::string limited = dir.path().toStdString();
  const std::string full = limited + "/full";
  std::filesystem::create_directory(full);
  const bool mounted = geteuid() == 0 && std::system(("mount -t tmpfs -o size=300k tmpfs " + full).c_str()) == 0;
  for (const Overwrite& kind : kOverwrites) {
    for (const bool disk : {false, true}) {
      if (disk && !mounted) continue;
      SCOPED_TRACE(std::string(kind.name) + (disk ? " on a full disk" : " past a file-size limit"));
      const std::string folder = disk ? full : limited;
      const std::string path = folder + "/" + kind.name;
      const std::string old = "the picture the user had\n" + std::string(2000, 'k');
      std::ofstream(path, std::ios::binary) << old;
      const CliRun result =
          disk ? run(withOutput(kind.arguments, path))
               : runProgram("ulimit -f 250; exec " + std::string(KESTROVA_RENDER), withOutput(kind.arguments, path));
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find(kind.name), std::string::npos) << result.output;
      EXPECT_EQ(fileBytes(path), old);
      EXPECT_EQ(othersIn(folder, kind.name).size(), disk ? 0u : 1u) << "no temporary left behind";  // "full" is there
      std::filesystem::remove(path);
    }
  }
  if (mounted) std::system(("umount " + full).c_str());
}

TEST(RenderExports, InterruptedItStopsRemovesItsTemporaryAndKeepsTheOldFile) {
  QTemporaryDir dir;
  for (const char* kind : {"big.png", "long.webm"}) {
    SCOPED_TRACE(kind);
    const std::string path = dir.path().toStdString() + "/" + kind;
    std::ofstream(path) << "older";
    QProcess render;
    render.setProcessChannelMode(QProcess::MergedChannels);
    const bool video = std::string(kind).find(".webm") != std::string::npos;
    render.start(KESTROVA_RENDER, video ? QStringList{"--video", QString::fromStdString(path), "--turntable", "60",
                                                      "--size", "640x360"}
                                        : QStringList{"-o", QString::fromStdString(path), "--size", "16000x16000"});
    ASSERT_TRUE(render.waitForStarted());
    // Once its temporary exists it is writing.
    for (int tries = 0; tries < 400 && othersIn(dir.path().toStdString(), kind).empty(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(othersIn(dir.path().toStdString(), kind).empty()) << "the temporary appears";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(static_cast<pid_t>(render.processId()), SIGINT);
    ASSERT_TRUE(render.waitForFinished(20000));
    const std::string said = render.readAll().toStdString();
    EXPECT_EQ(render.exitCode(), 130) << said;
    EXPECT_NE(said.find("stopped when asked; " + path + " was left as it was"), std::string::npos) << said;
    EXPECT_EQ(fileBytes(path), "older");
    EXPECT_TRUE(othersIn(dir.path().toStdString(), kind).empty()) << "no temporary left behind";
    std::filesystem::remove(path);
  }
}

TEST(RenderExports, ThePictureHelperDiesWithTheProgramAndWithItsInterrupt) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  // A helper that says who it is and then takes its time.
  const std::string helper = folder + "/helper.sh";
  std::ofstream(helper) << "#!/bin/sh\necho $$ > " << folder << "/helper.pid\nexec sleep 60\n";
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  // Any drawing goes to the helper: an SVG is one.
  std::ofstream(folder + "/front.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>";
  // Killed, the program takes the helper with it; asked to stop (Ctrl+C,
  // SIGTERM), it ends the helper at once rather than wait out its 15 s.
  for (const int signal : {SIGKILL, SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(folder + "/helper.pid");
    QProcess render;
    render.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTROVA_METAFILE_HELPER", QString::fromStdString(helper));
    render.setProcessEnvironment(environment);
    render.start(KESTROVA_RENDER, {"-o", QString::fromStdString(folder + "/shot.png"), "--size", "64x64", "--face",
                                   QString::fromStdString("front=" + folder + "/front.svg")});
    ASSERT_TRUE(render.waitForStarted());
    pid_t helperPid = 0;
    for (int tries = 0; tries < 200 && helperPid == 0; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream(folder + "/helper.pid") >> helperPid;
    }
    ASSERT_GT(helperPid, 0) << "the helper started";
    ::kill(static_cast<pid_t>(render.processId()), signal);
    EXPECT_TRUE(render.waitForFinished(8000)) << "the program waited for its helper";
    if (signal != SIGKILL) {
      EXPECT_NE(render.exitCode(), 0) << render.readAll().toStdString();
    }
    // Ended: no such process, or a zombie waiting to be reaped by whoever
    // inherited it.
    auto ended = [](pid_t pid) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string number, name, state;
      return !(stat >> number >> name >> state) || state == "Z";
    };
    bool gone = false;
    for (int tries = 0; tries < 100 && !gone; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gone = ended(helperPid);
    }
    EXPECT_TRUE(gone) << "the helper outlived the program's end";
    if (!gone) ::kill(helperPid, SIGKILL);
    render.kill();
    render.waitForFinished(20000);
    EXPECT_FALSE(std::filesystem::exists(folder + "/shot.png")) << "no shot of a load that was stopped";
  }
}

namespace {

// A version-5 project written field by field, naming `front` as the box's
// front picture, turned to face the camera.
std::vector<uint8_t> handWrittenProject(const std::string& front, const std::string& mug = "") {
  std::vector<uint8_t> b;
  auto f32 = [&b](float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
  };
  auto i32 = [&f32](int32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    f32(f);
  };
  auto str = [&b](const std::string& s) {
    b.push_back(static_cast<uint8_t>(s.size()));  // names under 255 bytes: one length byte
    b.insert(b.end(), s.begin(), s.end());
  };
  f32(0), f32(0), f32(0);  // lighting, texture scroll
  str("\x05");
  f32(0);   // box style
  str("");  // web link
  str(""), str(""), str("");  // book front, back, spine
  f32(0), f32(0), f32(0);
  str(mug), f32(static_cast<float>(mug.size()));  // mug
  for (int face = 0; face < 5; ++face) str(""), f32(0);  // bottom, top, right, left, back
  str(front), f32(static_cast<float>(front.size()));
  f32(4);                                   // the box
  f32(0), f32(0), f32(0);                   // rotation
  f32(0), f32(0), f32(0);                   // pan
  f32(1), f32(1), f32(10);                  // spot
  f32(0), f32(14), f32(-45);                // scale
  i32(640), i32(480);                       // view
  f32(1), f32(0.26f), f32(0.21f), f32(0.035f), f32(0);  // binding, box size, spin
  i32(0);                                   // book style
  f32(1), f32(1), f32(1);                   // background
  f32(0);                                   // book flag
  i32(0);                                   // no keys
  for (int v = 0; v < 12; ++v) f32(v >= 6 && v < 9 ? 1 : 0);  // base pose
  return b;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The middle of a picture: how red and how green.
std::pair<int, int> middleRedGreen(const std::string& path) {
  const QImage image(QString::fromStdString(path));
  const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
  return {qRed(p), qGreen(p)};
}

}  // namespace

TEST(RenderProjects, FacesBesideTheProjectOrAbsoluteAreDrawnAndAMissingOneFails) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  std::filesystem::create_directories(root + "/shots/Boxes");
  std::filesystem::create_directories(root + "/art");
  std::filesystem::create_directories(root + "/elsewhere");
  QImage red(16, 16, QImage::Format_RGB32), green(16, 16, QImage::Format_RGB32);
  red.fill(QColor(230, 0, 0));
  green.fill(QColor(0, 200, 0));
  ASSERT_TRUE(red.save(QString::fromStdString(root + "/shots/Boxes/x.png")));
  ASSERT_TRUE(green.save(QString::fromStdString(root + "/art/y.png")));
  writeBytes(root + "/shots/beside.TSMR", handWrittenProject("Boxes/x.png"));
  writeBytes(root + "/shots/absolute.TSMR", handWrittenProject(root + "/art/y.png"));
  writeBytes(root + "/shots/missing.TSMR", handWrittenProject("Boxes/nowhere.png"));
  // The mug's picture is not drawn on a box: its absence is no fault.
  writeBytes(root + "/shots/other.TSMR", handWrittenProject("Boxes/x.png", "Mug/nowhere.png"));
  const std::string from = "cd \"" + root + "/elsewhere\" && " + KESTROVA_RENDER + " ";

  const CliRun beside = runProgram(from, "../shots/beside.TSMR --size 160x120 -o a.png");
  ASSERT_EQ(beside.status, 0) << beside.output;
  const auto [r1, g1] = middleRedGreen(root + "/elsewhere/a.png");
  EXPECT_GT(r1, 150);
  EXPECT_LT(g1, 60) << "the picture beside the project, not the demo cover";

  const CliRun absolute = runProgram(from, "\"" + root + "/shots/absolute.TSMR\" --size 160x120 -o b.png");
  ASSERT_EQ(absolute.status, 0) << absolute.output;
  const auto [r2, g2] = middleRedGreen(root + "/elsewhere/b.png");
  EXPECT_LT(r2, 60);
  EXPECT_GT(g2, 130);

  const CliRun missing = runProgram(from, "../shots/missing.TSMR --size 160x120 -o c.png");
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_NE(missing.output.find("front"), std::string::npos) << missing.output;
  EXPECT_NE(missing.output.find("Boxes/nowhere.png"), std::string::npos) << missing.output;
  EXPECT_EQ(missing.output.find("Wrote"), std::string::npos) << missing.output;
  EXPECT_FALSE(std::filesystem::exists(root + "/elsewhere/c.png"));
  const CliRun allowed = runProgram(from, "../shots/missing.TSMR --allow-missing --size 160x120 -o c.png");
  EXPECT_EQ(allowed.status, 0) << allowed.output;
  EXPECT_NE(allowed.output.find("default picture"), std::string::npos) << allowed.output;
  const CliRun other = runProgram(from, "../shots/other.TSMR --size 160x120 -o d.png");
  EXPECT_EQ(other.status, 0) << other.output;
  EXPECT_EQ(other.output.find("nowhere"), std::string::npos) << other.output;
}

TEST(RenderProducts, EveryProductStyleAndFaceNameDrawsOrIsRefusedWithAMessage) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  QImage magenta(16, 16, QImage::Format_RGB32);
  magenta.fill(QColor(255, 0, 255));
  ASSERT_TRUE(magenta.save(QString::fromStdString(root + "/m.png")));
  auto drawsSomething = [](const std::string& path) {
    const QImage image(QString::fromStdString(path));
    if (image.isNull()) return false;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return true;
      }
    }
    return false;
  };
  const struct {
    const char* product;
    int styles;  // 0: --style is refused
    std::vector<std::string> faces;
  } products[] = {
      {"box", 8, {"front", "back", "left", "right", "top", "bottom", "spine"}},
      {"book", 3, {"front", "back", "spine", "pages", "book-front", "book-back", "book-spine"}},
      {"mug", 0, {"mug", "wrap"}},
      {"screenshot", 8, {"front", "screen"}},
  };
  const std::vector<std::string> everyName = {"front", "back", "left",  "right",      "top",       "bottom",     "spine",
                                              "pages", "mug",  "wrap", "book-front", "book-back", "book-spine", "screen"};
  int n = 0;
  for (const auto& product : products) {
    for (int style = -1; style < std::max(product.styles, 1) + 1; ++style) {
      const std::string out = root + "/p" + std::to_string(n++) + ".png";
      const std::string args = std::string("--product ") + product.product +
                               (style >= 0 ? " --style " + std::to_string(style) : "") + " --size 64x48 -o " + out;
      const CliRun run1 = run(args);
      const bool valid = style < 0 || style < product.styles;
      if (valid) {
        EXPECT_EQ(run1.status, 0) << args << ": " << run1.output;
        EXPECT_TRUE(drawsSomething(out)) << args << " drew an empty picture";
      } else {
        EXPECT_EQ(run1.status, 2) << args << ": " << run1.output;
        EXPECT_NE(run1.output.find("style"), std::string::npos) << run1.output;
      }
    }
    for (const std::string& face : everyName) {
      const std::string out = root + "/f" + std::to_string(n++) + ".png";
      const std::string args = std::string("--product ") + product.product + " --face " + face + "=" + root +
                               "/m.png --size 64x48 -o " + out;
      const CliRun run1 = run(args);
      const bool has = std::find(product.faces.begin(), product.faces.end(), face) != product.faces.end();
      if (has) {
        EXPECT_EQ(run1.status, 0) << args << ": " << run1.output;
        EXPECT_TRUE(drawsSomething(out)) << args;
      } else {
        EXPECT_EQ(run1.status, 2) << args << ": " << run1.output;
        // The refusal lists what the product has.
        EXPECT_NE(run1.output.find(product.faces.front()), std::string::npos) << run1.output;
      }
    }
  }
}

TEST(RenderProducts, TheScreenShotBoardIsWholeInThePicture) {
  QTemporaryDir dir;
  const std::string out = dir.path().toStdString() + "/board.png";
  ASSERT_EQ(run("--product screenshot --size 320x240 -o " + out).status, 0);
  const QImage image(QString::fromStdString(out));
  for (int x = 0; x < image.width(); ++x) {
    EXPECT_EQ(image.pixel(x, 0) & 0xFFFFFF, 0xFFFFFFu) << "top row, column " << x;
    EXPECT_EQ(image.pixel(x, image.height() - 1) & 0xFFFFFF, 0xFFFFFFu) << "bottom row, column " << x;
  }
  for (int y = 0; y < image.height(); ++y) {
    EXPECT_EQ(image.pixel(0, y) & 0xFFFFFF, 0xFFFFFFu) << "left column, row " << y;
    EXPECT_EQ(image.pixel(image.width() - 1, y) & 0xFFFFFF, 0xFFFFFFu) << "right column, row " << y;
  }
}

namespace {

// Luminance (Rec. 709 weights on the stored values) of a picture over white,
// averaged over 2 x 2 blocks: the path tracer's grain counts for less.
std::vector<double> luminanceOverWhite(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGBA8888);
  const int w = image.width() / 2, h = image.height() / 2;
  std::vector<double> out(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) {
        const QRgb p = image.pixel(2 * x + k % 2, 2 * y + k / 2);
        const double a = qAlpha(p) / 255.0;
        const double l = (0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p)) / 255.0;
        sum += l * a + (1 - a);
      }
      out[static_cast<size_t>(y * w + x)] = sum / 4;
    }
  }
  return out;
}

// The mean structural similarity of two pictures over 8 x 8 windows.
double ssim(const std::vector<double>& a, const std::vector<double>& b, int w, int h) {
  const double c1 = 0.01 * 0.01, c2 = 0.03 * 0.03;
  double total = 0;
  int windows = 0;
  for (int y = 0; y + 8 <= h; y += 4) {
    for (int x = 0; x + 8 <= w; x += 4) {
      double ma = 0, mb = 0;
      for (int j = 0; j < 64; ++j) ma += a[static_cast<size_t>((y + j / 8) * w + x + j % 8)], mb += b[static_cast<size_t>((y + j / 8) * w + x + j % 8)];
      ma /= 64, mb /= 64;
      double va = 0, vb = 0, cov = 0;
      for (int j = 0; j < 64; ++j) {
        const double da = a[static_cast<size_t>((y + j / 8) * w + x + j % 8)] - ma;
        const double db = b[static_cast<size_t>((y + j / 8) * w + x + j % 8)] - mb;
        va += da * da, vb += db * db, cov += da * db;
      }
      va /= 63, vb /= 63, cov /= 63;
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  return total / windows;
}

}  // namespace

TEST(StudioOracle, BlendersCyclesRebuildingTheDescribedStudioDrawsAboutTheSamePicture) {
  KESTROVA_NEEDS_TOOLS("blender");
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const struct {
    const char* face;
    QColor colour;
  } faces[] = {{"front", QColor(190, 70, 60)}, {"left", QColor(70, 150, 80)}, {"right", QColor(70, 150, 80)},
               {"top", QColor(80, 100, 190)},  {"back", QColor(150, 150, 150)}, {"bottom", QColor(150, 150, 150)}};
  std::string faceArgs;
  for (const auto& face : faces) {
    QImage flat(8, 8, QImage::Format_RGB32);
    flat.fill(face.colour);
    const std::string path = root + "/" + face.face + ".png";
    ASSERT_TRUE(flat.save(QString::fromStdString(path)));
    faceArgs += std::string(" --face ") + face.face + "=" + path;
  }
  const std::string ours = root + "/kestrova.png", theirs = root + "/cycles.png", json = root + "/studio.json";
  const CliRun drawn = run("--look studio --fit 10 --shadow 100 --size 320x180" + faceArgs + " -o " + ours +
                           " --describe " + json);
  ASSERT_EQ(drawn.status, 0) << drawn.output;
  const CliRun cycles = runProgram("blender", std::string("-b --factory-startup --python ") + KESTROVA_BLENDER_SCRIPT +
                                                  " -- " + json + " " + theirs + " 64");
  ASSERT_EQ(cycles.status, 0) << cycles.output;
  const QImage a(QString::fromStdString(ours)), b(QString::fromStdString(theirs));
  ASSERT_EQ(a.size(), b.size());
  const double similarity = ssim(luminanceOverWhite(a), luminanceOverWhite(b), a.width() / 2, a.height() / 2);
  std::printf("studio look against Cycles: luminance SSIM %.3f\n", similarity);
  EXPECT_GT(similarity, 0.80);
  // And the light on each face: the mean of each colour group's leading
  // channel, the front's, the sides' and the top's, in both pictures.
  auto groups = [](const QImage& picture) {
    std::array<double, 3> sum{}, count{};
    const QImage image = picture.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (qAlpha(p) < 250) continue;
        const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
        for (int k = 0; k < 3; ++k) {
          if (c[k] > 30 && c[k] > c[(k + 1) % 3] + 25 && c[k] > c[(k + 2) % 3] + 25) sum[k] += c[k], count[k] += 1;
        }
      }
    }
    for (int k = 0; k < 3; ++k) sum[k] = count[k] > 20 ? sum[k] / count[k] : 0;
    return sum;
  };
  const std::array<double, 3> mine = groups(a), reference = groups(b);
  std::printf("front, sides, top: %.0f %.0f %.0f here, %.0f %.0f %.0f in Cycles\n", mine[0], mine[1], mine[2],
              reference[0], reference[1], reference[2]);
  for (int k = 0; k < 3; ++k) {
    ASSERT_GT(reference[k], 0) << "group " << k;
    EXPECT_NEAR(mine[k] / reference[k], 1.0, 0.15) << "group " << k;
  }
  // The step from the lit front to the sides, as the reference has it.
  EXPECT_NEAR((mine[0] / mine[1]) / (reference[0] / reference[1]), 1.0, 0.12);
}

TEST(RenderBatch, TwoRunsFromDifferentFoldersWriteTheSameFilesInTheSamePlaces) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  fs::create_directories(root / "sheet" / "100% art");
  fs::create_directories(root / "one");
  fs::create_directories(root / "two");
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((root / "sheet" / "100% art" / "front.png").string())));
  // Outputs in cells are the sheet's; --face on the command line the caller's.
  std::ofstream(root / "sheet" / "jobs.csv") << "output,face.front,size\n"
                                            << "\"100% art/a.png\",\"100% art/front.png\",32x24\n"
                                            << "b.png,,32x24\n";
  QImage green(8, 8, QImage::Format_RGB32);
  green.fill(Qt::green);
  for (const char* from : {"one", "two"}) {
    ASSERT_TRUE(green.save(QString::fromStdString((root / from / "side.png").string())));
    const CliRun batch = runProgram(std::string("cd \"") + (root / from).string() + "\" && " + KESTROVA_RENDER,
                                    "--batch ../sheet/jobs.csv --face left=side.png");
    ASSERT_EQ(batch.status, 0) << batch.output;
  }
  EXPECT_TRUE(fs::exists(root / "sheet" / "100% art" / "a.png"));
  EXPECT_TRUE(fs::exists(root / "sheet" / "b.png"));
  for (const char* from : {"one", "two"}) {
    EXPECT_FALSE(fs::exists(root / from / "b.png")) << "written beside the sheet, not the caller";
  }
  // Nothing lands in the program's folder.
  EXPECT_FALSE(fs::exists(fs::path(KESTROVA_PROGRAM_DIR) / "b.png"));
  EXPECT_FALSE(fs::exists(fs::path(KESTROVA_PROGRAM_DIR) / "side.png"));
}

TEST(RenderBatch, RowsThatTreadOnEachOtherAreRefusedBeforeAnythingIsDrawn) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((root / "cover.png").string())));
  const struct {
    const char* name;
    const char* rows;
    const char* says;
  } cases[] = {
      {"same-output", "output,size\nx.png,32x24\nx.png,48x32\n", "rows 1 and 2 both write"},
      {"output-is-input", "output,face.front,size\ncover.png,,32x24\ny.png,cover.png,32x24\n",
       "row 2 reads"},
      {"reads-own-output", "output,face.front,size\nz.png,z.png,32x24\n", "row 1 writes"},
      {"the-sheet", "output,size\nthe-sheet.csv,32x24\n", "spreadsheet"},
      // Other names for one file: a symbolic link, a hard link.
      {"through-a-link", "output,size\nlink-to-sheet.csv,32x24\n", "spreadsheet"},
      {"hard-link", "output,face.front,size\nhard-cover.png,,32x24\ny.png,cover.png,32x24\n", "row 2 reads"},
      // The models, pages and descriptions count too.
      {"model-over-model", "output,glb,size\na.png,m.glb,32x24\nb.png,m.glb,32x24\n", "both write"},
      {"describe-over-input", "output,describe,face.front,look,size\nd.png,cover.png,cover.png,studio,32x24\n",
       "which it reads"},
      // Outside the sheet's folder, however named.
      {"climbs-out", "output,size\n../../x.png,32x24\n", "outside the spreadsheet's folder"},
      {"absolute", "output,size\n/tmp/kestrova-batch-x.png,32x24\n", "outside the spreadsheet's folder"},
      {"model-climbs-out", "output,glb,size\na.png,../m.glb,32x24\n", "outside the spreadsheet's folder"},
  };
  fs::create_symlink(root / "through-a-link.csv", root / "link-to-sheet.csv");
  fs::create_hard_link(root / "cover.png", root / "hard-cover.png");
  for (const auto& c : cases) {
    const fs::path sheet = root / (std::string(c.name) + ".csv");
    std::ofstream(sheet) << c.rows;
    const auto before = fs::last_write_time(root / "cover.png");
    const CliRun batch = run("--batch " + sheet.string());
    EXPECT_EQ(batch.status, 2) << c.name << ": " << batch.output;
    EXPECT_NE(batch.output.find(c.says), std::string::npos) << c.name << ": " << batch.output;
    EXPECT_EQ(batch.output.find("Wrote"), std::string::npos) << c.name;
    EXPECT_EQ(fs::last_write_time(root / "cover.png"), before) << c.name;
    EXPECT_FALSE(fs::exists(root / "x.png"));
  }
  EXPECT_FALSE(fs::exists("/tmp/kestrova-batch-x.png"));
  EXPECT_TRUE(fs::is_symlink(root / "link-to-sheet.csv"));
}

// A row's model lands beside the sheet even when its picture's name comes
// from the command line.
TEST(RenderBatch, AModelCellLandsBesideTheSheet) {
  QTemporaryDir dir, elsewhere;
  const fs::path root = dir.path().toStdString();
  std::ofstream(root / "models.csv") << "glb,size\nbox.glb,32x24\n";
  const CliRun batch = runProgram("cd '" + elsewhere.path().toStdString() + "' && " KESTROVA_RENDER,
                                  "--batch " + (root / "models.csv").string() + " -o picture.png");
  EXPECT_EQ(batch.status, 0) << batch.output;
  EXPECT_TRUE(fs::exists(root / "box.glb")) << batch.output;
  EXPECT_FALSE(fs::exists(fs::path(elsewhere.path().toStdString()) / "box.glb"));
}

TEST(RenderBatch, CellsFlagsAndShardsSayWhatTheyMean) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  // A byte-order mark before a quoted header; a flag cell "no" turning off
  // the command line's --transparent; a row with a cell past the header.
  std::ofstream(root / "jobs.csv") << "\xEF\xBB\xBF\"output\",transparent,size\n"
                                   << "opaque.png,no,32x24\n"
                                   << "clear.png,yes,32x24\n"
                                   << "extra.png,,32x24,surplus\n"
                                   << "odd.png,maybe,32x24\n";
  const CliRun batch = run("--batch " + (root / "jobs.csv").string() + " --transparent");
  EXPECT_EQ(batch.status, 1) << batch.output;
  EXPECT_FALSE(QImage(QString::fromStdString((root / "opaque.png").string())).hasAlphaChannel());
  EXPECT_TRUE(QImage(QString::fromStdString((root / "clear.png").string())).hasAlphaChannel());
  EXPECT_FALSE(fs::exists(root / "extra.png"));
  EXPECT_NE(batch.output.find("more cells than the header"), std::string::npos) << batch.output;
  EXPECT_FALSE(fs::exists(root / "odd.png"));
  EXPECT_NE(batch.output.find("'maybe'"), std::string::npos) << batch.output;
  // "Wrote" comes only for files that are there.
  std::istringstream lines(batch.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Wrote ", 0) == 0) {
      EXPECT_TRUE(fs::exists(root / line.substr(6))) << line;
    }
  }

  const CliRun lonely = run("--shard 0/2 -o " + (root / "s.png").string());
  EXPECT_EQ(lonely.status, 2) << lonely.output;
  EXPECT_NE(lonely.output.find("--shard splits"), std::string::npos) << lonely.output;
  std::ofstream(root / "one.csv") << "output,size\nonly.png,32x24\n";
  const CliRun empty = run("--batch " + (root / "one.csv").string() + " --shard 1/2");
  EXPECT_EQ(empty.status, 0) << empty.output;
  EXPECT_NE(empty.output.find("gets none of the 1 rows"), std::string::npos) << empty.output;

  writeBytes((root / "still.TSMR").string(), handWrittenProject(""));
  const CliRun noKeys = run((root / "still.TSMR").string() + " --frames 0-3 -o " + (root / "f_%02d.png").string());
  EXPECT_EQ(noKeys.status, 2) << noKeys.output;
  EXPECT_NE(noKeys.output.find("has no keys"), std::string::npos) << noKeys.output;
  const std::string cube = std::string("\"") + KESTROVA_PROGRAM_DIR + "/Sequences/04 Cube.TSMR\"";
  const CliRun frames = run(cube + " --frame 99999 -o " + (root / "f.png").string());
  EXPECT_EQ(frames.status, 2);
  const CliRun past = run(cube + " --frame 9999 -o " + (root / "f.png").string());
  EXPECT_EQ(past.status, 2);
  EXPECT_NE(past.output.find("has frames 0 to"), std::string::npos) << past.output;
}

TEST(RenderPreflight, TheWrapAndTheBoardAreSeenAndThePageEdgesNeverWarn) {
  auto faces = [](const std::string& product) {
    const CliRun checked = run("--product " + product + " --preflight --size 1280x720 --json");
    EXPECT_EQ(checked.status, 0) << checked.output;
    const std::string json = checked.output.substr(std::min(checked.output.find('{'), checked.output.size()));
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object()["faces"].toArray();
  };
  const struct {
    const char* product;
    const char* face;
  } seen[] = {{"mug", "Wrap"}, {"screenshot", "Screen"}, {"box", "Front"}};
  for (const auto& c : seen) {
    bool found = false;
    for (const auto& face : faces(c.product)) {
      if (face.toObject()["face"].toString() != c.face) continue;
      found = true;
      EXPECT_TRUE(face.toObject()["seen"].toBool()) << c.product << " " << c.face;
    }
    EXPECT_TRUE(found) << c.product << " " << c.face;
  }
  for (const auto& face : faces("book")) {
    if (face.toObject()["face"].toString() != "Pages") continue;
    EXPECT_TRUE(face.toObject()["warnings"].toArray().isEmpty()) << "lines meant to stretch";
  }
}

TEST(RenderPreflight, TheProgramsOwnArtworkPassesStrict) {
  // Each product as it starts, at a full-HD picture. (The board is left
  // out: its picture is squeezed by the Screen Shot rule itself.)
  for (const char* product : {"box", "book", "mug"}) {
    for (const char* size : {"1280x720", "1920x1080"}) {
      const CliRun checked = run(std::string("--product ") + product + " --preflight --strict --size " + size);
      EXPECT_EQ(checked.status, 0) << product << " at " << size << ":\n" << checked.output;
    }
  }
}

TEST(RenderSafety, AnOutputThatIsAnInputByAnyNameIsRefusedAndASheetCannotAllowTheWeb) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((root / "cover.png").string())));
  fs::create_symlink(root / "cover.png", root / "alias.png");
  const std::string before = bytesOf(root / "cover.png");
  for (const char* out : {"cover.png", "alias.png"}) {
    const CliRun over = run("--face front=" + (root / "cover.png").string() + " --size 32x24 -o " + (root / out).string());
    EXPECT_EQ(over.status, 2) << out << ": " << over.output;
    EXPECT_NE(over.output.find("is an input"), std::string::npos) << over.output;
    EXPECT_EQ(bytesOf(root / "cover.png"), before) << "the artwork is untouched";
  }
  // Watching, the same is refused at once rather than watched.
  const CliRun watched = runProgram("timeout 60 " + std::string(KESTROVA_RENDER),
                                    "--watch --face front=" + (root / "cover.png").string() + " --size 32x24 -o " +
                                        (root / "alias.png").string());
  EXPECT_EQ(watched.status, 2) << watched.output;
  EXPECT_NE(watched.output.find("is an input"), std::string::npos) << watched.output;
  EXPECT_EQ(bytesOf(root / "cover.png"), before);
  std::ofstream(root / "web.csv") << "output,allow-web,size\nw.png,yes,32x24\n";
  const CliRun sheet = run("--batch " + (root / "web.csv").string());
  EXPECT_EQ(sheet.status, 1) << sheet.output;
  EXPECT_NE(sheet.output.find("only --allow-web on the command line"), std::string::npos) << sheet.output;
  EXPECT_FALSE(fs::exists(root / "w.png"));
  // --shard K/N wants K below N.
  EXPECT_EQ(run("--batch " + (root / "web.csv").string() + " --shard 2/2").status, 2);
}

TEST(RenderShards, FramesSplitByTheirPlaceFromTheFirstAndRowsKeepTheCommandLinesOptions) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const std::string cube = std::string("\"") + KESTROVA_PROGRAM_DIR + "/Sequences/04 Cube.TSMR\"";
  // Frames 3 to 6 in two shards: the first takes 3 and 5 (offsets 0 and 2
  // from the first), not the even frame numbers 4 and 6.
  const CliRun first = run(cube + " --frames 3-6 --shard 0/2 --size 32x24 -o " + (root / "f_%d.png").string());
  ASSERT_EQ(first.status, 0) << first.output;
  for (int frame = 3; frame <= 6; ++frame) {
    EXPECT_EQ(fs::exists(root / ("f_" + std::to_string(frame) + ".png")), frame == 3 || frame == 5) << frame;
  }
  // Rows that name no size take the command line's.
  std::ofstream(root / "rows.csv") << "output,rotation\none.png,\"10,20,0\"\ntwo.png,\n";
  const CliRun rows = run("--batch " + (root / "rows.csv").string() + " --size 40x30 --background 102030");
  ASSERT_EQ(rows.status, 0) << rows.output;
  for (const char* name : {"one.png", "two.png"}) {
    const QImage image(QString::fromStdString((root / name).string()));
    EXPECT_EQ(image.size(), QSize(40, 30)) << name;
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x102030u) << name << ": the command line's background";
  }
}

TEST(RenderSafety, NamesFromFilesReachTheTerminalEscapedCappedAndAsValidJson) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  // A project whose front names a picture with an escape sequence that
  // would retitle a terminal.
  const std::string hostile = "Boxes/\x1b]0;owned\x07.png";
  writeBytes((root / "hostile.TSMR").string(), handWrittenProject(hostile));
  const CliRun drawn = run((root / "hostile.TSMR").string() + " --size 32x24 -o " + (root / "h.png").string());
  EXPECT_EQ(drawn.status, 1) << drawn.output;
  EXPECT_EQ(drawn.output.find('\x1b'), std::string::npos) << "no raw escape reaches the terminal";
  EXPECT_NE(drawn.output.find("\\x1b"), std::string::npos) << drawn.output;
  // --info of a file whose name is not UTF-8 is still valid JSON.
  const fs::path odd = root / "caf\xe9.TSMR";
  writeBytes(odd.string(), handWrittenProject(hostile));
  const CliRun info = run("--info \"" + odd.string() + "\"");
  ASSERT_EQ(info.status, 0) << info.output;
  QJsonParseError error{};
  const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(info.output), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  EXPECT_TRUE(json.object()["boxFrontImage"].toString().contains("owned"));
  // The raw bytes are never in the text: the stray byte is written as \u00e9.
  EXPECT_EQ(info.output.find('\xe9'), std::string::npos);
  fs::remove(odd);
  // A cell of 200 kB: a capped message and a few kilobytes of picture text.
  std::ofstream(root / "long.csv") << "output,rotation\nlong.png," << std::string(200000, '9') << "\n";
  const CliRun longCell = run("--batch " + (root / "long.csv").string());
  EXPECT_EQ(longCell.status, 1);
  EXPECT_LT(longCell.output.size(), 20000u);
  EXPECT_NE(longCell.output.find("more bytes"), std::string::npos);
}

TEST(WindowSignals, SigtermEndsTheWindowWhileAStartQuestionIsOpenAndKeepsTheMarker) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "the window needs a display";
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  // A copy of the program in a folder of its own: no marker there ("Flag.txt
  // was not found") and a home never seen before (the update question).
  std::filesystem::create_directories(folder + "/program");
  std::filesystem::create_directories(folder + "/home");
  std::filesystem::copy_file(KESTROVA_WINDOW, folder + "/program/kestrova");
  QProcess window;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString(folder + "/home"));
  environment.remove("XDG_CONFIG_HOME");
  environment.remove("XDG_STATE_HOME");
  window.setProcessEnvironment(environment);
  window.setProcessChannelMode(QProcess::MergedChannels);
  window.start(QString::fromStdString(folder + "/program/kestrova"), {});
  ASSERT_TRUE(window.waitForStarted());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(window.state(), QProcess::Running) << "waiting on its question";
  ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
  const bool ended = window.waitForFinished(8000);
  EXPECT_TRUE(ended) << "SIGTERM was ignored while a question was open";
  if (!ended) {
    window.kill();
    window.waitForFinished(5000);
  }
  EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(window.exitCode(), 0) << window.readAll().toStdString();
  EXPECT_EQ(fileBytes(folder + "/program/Flag.txt"), "False") << "the marker is written as at any other end";
}

TEST(RenderSafety, AFolderDeletedUnderTheShellIsSaidNotAnAbort) {
  QTemporaryDir dir;
  const std::string gone = dir.path().toStdString() + "/gone";
  const CliRun run = runProgram("mkdir '" + gone + "' && cd '" + gone + "' && rmdir '" + gone + "' && exec " +
                                    std::string(KESTROVA_RENDER),
                                "-o " + dir.path().toStdString() + "/shot.png --size 32x24");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("no longer exists"), std::string::npos) << run.output;
}

namespace {

// A script of this folder run with node from the test tools' folder, where
// its packages (glTF-Validator, three.js) were installed by the test set-up.
CliRun nodeScript(const std::string& script, const std::string& arguments) {
  const std::string copy = std::string(KESTROVA_NPM_TOOLS) + "/" + script;
  std::error_code failed;
  fs::copy_file(std::string(KESTROVA_CLI_SCRIPTS) + "/" + script, copy, fs::copy_options::overwrite_existing, failed);
  return runProgram("node " + copy, arguments);
}

// The JSON objects a tool printed on lines starting with `tag` and a space.
std::vector<QJsonObject> taggedLines(const std::string& output, const std::string& tag) {
  std::vector<QJsonObject> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(tag + " ", 0) != 0) continue;
    found.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(tag.size() + 1))).object());
  }
  return found;
}

void flatPicture(const std::string& path, QRgb colour) {
  QImage picture(64, 64, QImage::Format_RGB32);
  picture.fill(colour);
  ASSERT_TRUE(picture.save(QString::fromStdString(path)));
}

}  // namespace

TEST(ShopModels, EveryProductsGlbPassesKhronosValidatorAtItsRealSizeStandingWithItsFrontOnPlusZ) {
  KESTROVA_NEEDS_TOOLS("blender", "node", "gltf-validator");
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  flatPicture(folder + "/red.png", qRgb(220, 20, 20));
  flatPicture(folder + "/blue.png", qRgb(20, 20, 220));
  ASSERT_TRUE(QImage(1600, 900, QImage::Format_RGB32).save(QString::fromStdString(folder + "/wide.png")));
  const std::string screen = " --product screenshot --face screen=" + folder + "/wide.png --device ";
  const std::string faces = " --face front=" + folder + "/red.png --face back=" + folder + "/blue.png";
  // What each style stands for, in millimetres high (and, where it has
  // published ones, wide and deep; 0 where not): a software box; a DVD's
  // keep case, Amaray's 135 x 190 x 14 and its slim 7 mm; a CD's jewel
  // case, 142 x 125 x 10 and its slim 5 mm; a compact cassette's case on
  // its end, 69 x 110 x 17; a cube; a hardback and paperbacks; a 350 ml mug;
  // a 30 cm print on a board; a 16:9 screen shot in an iPhone 15 (147.6 x
  // 71.6 x 7.80 mm, Apple's specifications) and an iPad of the 10th
  // generation (248.6 x 179.5 x 7.0) turned sideways, a MacBook Air 13-inch
  // (304.1 wide).
  const struct {
    const char* name;
    std::string arguments;
    double height, width, depth;
    bool front, back;  // the red front and blue back are checked
  } kProducts[] = {
      {"box0", "--product box --style 0" + faces, 260, 0, 0, true, true},
      {"box1", "--product box --style 1" + faces, 260, 0, 0, true, true},
      {"box2", "--product box --style 2" + faces, 190, 135, 14, true, true},
      {"box3", "--product box --style 3" + faces, 190, 135, 7, true, true},
      {"box4", "--product box --style 4" + faces, 125, 142, 10, true, true},
      {"box5", "--product box --style 5" + faces, 125, 142, 5, true, true},
      {"box6", "--product box --style 6" + faces, 110, 69, 17, true, true},
      {"box7", "--product box --style 7" + faces, 260, 0, 0, true, true},
      {"book0", "--product book --style 0 --face front=" + folder + "/red.png", 225, 0, 0, true, false},
      {"book1", "--product book --style 1 --face front=" + folder + "/red.png", 180, 0, 0, true, false},
      {"book2", "--product book --style 2 --face front=" + folder + "/red.png", 180, 0, 0, true, false},
      {"mug", "--product mug", 95, 0, 0, false, false},
      {"board", "--product screenshot", 300, 0, 0, false, false},
      {"phone", screen + "phone", 71.6, 147.6, 7.8, false, false},
      {"tablet", screen + "tablet", 179.5, 248.6, 7.0, false, false},
      {"laptop", screen + "laptop", 0, 304.1, 0, false, false},
      {"monitor", screen + "monitor", 0, 0, 0, false, false},
      {"browser", screen + "browser", 0, 0, 0, false, false},
  };
  std::string files;
  for (const auto& product : kProducts) {
    const std::string glb = folder + "/" + product.name + ".glb";
    const CliRun made = run(product.arguments + " --size 64x48 -o " + folder + "/" + product.name + ".png --glb " + glb);
    ASSERT_EQ(made.status, 0) << product.name << ": " << made.output;
    files += " " + glb;
  }
  const CliRun validated = nodeScript("gltf_validate.js", files);
  ASSERT_EQ(validated.status, 0) << validated.output;
  const std::vector<QJsonObject> reports = taggedLines(validated.output, "GLTF");
  ASSERT_EQ(reports.size(), std::size(kProducts)) << validated.output;
  for (const QJsonObject& report : reports) {
    EXPECT_EQ(report["errors"].toInt(), 0) << QJsonDocument(report).toJson().toStdString();
    EXPECT_EQ(report["warnings"].toInt(), 0) << QJsonDocument(report).toJson().toStdString();
  }
  const CliRun read = runProgram("blender", std::string("-b --factory-startup --python ") + KESTROVA_CLI_SCRIPTS +
                                                "/blender_shop.py --" + files);
  const std::vector<QJsonObject> models = taggedLines(read.output, "SHOP");
  ASSERT_EQ(models.size(), std::size(kProducts)) << read.output;
  for (size_t i = 0; i < models.size(); ++i) {
    const auto& product = kProducts[i];
    const QJsonObject& model = models[i];
    SCOPED_TRACE(product.name);
    ASSERT_FALSE(model.contains("error")) << model["error"].toString().toStdString();
    const QJsonArray low = model["min"].toArray(), high = model["max"].toArray();
    const double published[3] = {product.width, product.height, product.depth};
    for (int axis = 0; axis < 3; ++axis) {
      if (published[axis] == 0) continue;
      EXPECT_NEAR(high[axis].toDouble() - low[axis].toDouble(), published[axis] / 1000, published[axis] / 1000 * 0.02)
          << "its real size in metres, axis " << axis;
    }
    EXPECT_NEAR(low[1].toDouble(), 0, 1e-4) << "standing on the ground";
    EXPECT_NEAR(low[0].toDouble() + high[0].toDouble(), 0, 1e-4) << "centred across";
    EXPECT_NEAR(low[2].toDouble() + high[2].toDouble(), 0, 1e-4) << "centred front to back";
    const QJsonArray front = model["front"].toArray(), back = model["back"].toArray();
    if (product.front) {
      ASSERT_EQ(front.size(), 3);
      EXPECT_GT(front[0].toInt(), 150) << "the red front looks towards +Z";
      EXPECT_LT(front[2].toInt(), 80);
    }
    if (product.back) {
      ASSERT_EQ(back.size(), 3);
      EXPECT_GT(back[2].toInt(), 150) << "the blue back looks towards -Z";
      EXPECT_LT(back[0].toInt(), 80);
    }
  }
}

TEST(ShopModels, DimensionsAskedAndAUsdzStoredAlignedLayerFirstThatThreeReadsAlike) {
  KESTROVA_NEEDS_TOOLS("blender", "node", "three", "python3");
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const CliRun made = run("--product box --style 2 --dimensions 190x135x14 --size 64x48 -o " + folder +
                          "/dvd.png --glb " + folder + "/dvd.glb --usdz " + folder + "/dvd.usdz");
  ASSERT_EQ(made.status, 0) << made.output;
  const CliRun structure = runProgram("python3", std::string(KESTROVA_CLI_SCRIPTS) + "/usdz_structure.py " + folder + "/dvd.usdz");
  EXPECT_EQ(structure.output, "ok\n");
  // Both files read by readers apart from ours: the size asked, in metres.
  const CliRun usdz = nodeScript("usdz_read.mjs", folder + "/dvd.usdz");
  const std::vector<QJsonObject> usd = taggedLines(usdz.output, "USDZ");
  const CliRun glb = runProgram("blender", std::string("-b --factory-startup --python ") + KESTROVA_CLI_SCRIPTS +
                                               "/blender_shop.py -- " + folder + "/dvd.glb");
  const std::vector<QJsonObject> gltf = taggedLines(glb.output, "SHOP");
  ASSERT_EQ(usd.size(), 1u) << usdz.output;
  ASSERT_EQ(gltf.size(), 1u) << glb.output;
  EXPECT_EQ(usd[0]["textured"].toInt(), 1) << "its artwork is bound";
  const double asked[3] = {0.135, 0.190, 0.014};  // width, height, depth
  for (const QJsonObject& model : {usd[0], gltf[0]}) {
    for (int axis = 0; axis < 3; ++axis) {
      const double extent = model["max"].toArray()[axis].toDouble() - model["min"].toArray()[axis].toDouble();
      EXPECT_NEAR(extent, asked[axis], asked[axis] * 0.01) << "axis " << axis;
    }
  }
  // What cannot be written is said.
  for (const char* wrong : {"--glb model.gltf", "--usdz model.zip", "--dimensions 190x135", "--dimensions 0x10x10",
                            "--texture-size 1000", "--texture-size 16384"}) {
    const CliRun refused = run(std::string(wrong) + " -o " + folder + "/x.png");
    EXPECT_EQ(refused.status, 2) << wrong << ": " << refused.output;
  }
}

TEST(ShopModels, AModelPastFiveMegabytesIsRefusedSayingWhatToChangeAndARowWritesOne) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  // Noise does not compress: three faces of it make a large texture.
  QImage noise(2048, 2048, QImage::Format_RGB32);
  uint32_t state = 12345;
  for (int y = 0; y < noise.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) row[x] = (state = state * 1664525u + 1013904223u) >> 8;
  }
  ASSERT_TRUE(noise.save(QString::fromStdString(folder + "/noise.png")));
  const std::string faces =
      " --face front=" + folder + "/noise.png --face back=" + folder + "/noise.png --face left=" + folder + "/noise.png";
  const CliRun big = run(faces + " --texture-size 8192 --size 64x48 -o " + folder + "/a.png --glb " + folder + "/big.glb");
  EXPECT_EQ(big.status, 1) << big.output;
  EXPECT_NE(big.output.find("more than the 5 MB"), std::string::npos) << big.output;
  EXPECT_NE(big.output.find("--texture-size"), std::string::npos) << big.output;
  EXPECT_FALSE(fs::exists(folder + "/big.glb"));
  const CliRun small = run(faces + " --texture-size 1024 --size 64x48 -o " + folder + "/a.png --glb " + folder + "/small.glb");
  EXPECT_EQ(small.status, 0) << small.output;
  EXPECT_LT(fs::file_size(folder + "/small.glb"), 5u << 20);
  // One spreadsheet row gives the picture and the model.
  std::ofstream(folder + "/rows.csv") << "output,glb,product\nmug.png,mug.glb,mug\n";
  const CliRun rows = run("--batch " + folder + "/rows.csv --size 64x48");
  EXPECT_EQ(rows.status, 0) << rows.output;
  EXPECT_TRUE(fs::exists(folder + "/mug.png"));
  EXPECT_TRUE(fs::exists(folder + "/mug.glb"));
}

TEST(ShopModels, TheOneFilePageShowsTheProductAsTheStudioPictureDoesWithItsRedFrontRed) {
  KESTROVA_NEEDS_TOOLS("node", "puppeteer-core", "chromium");
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  flatPicture(folder + "/red.png", qRgb(220, 20, 20));
  // Without a floor: the silhouettes are the product's alone.
  const std::string shot = "--face front=" + folder + "/red.png --rotation 20,35,0 --size 640x480 --look studio --floor none";
  const CliRun made = run(shot + " -o " + folder + "/shot.png --usdz " + folder + "/box.usdz --html " + folder +
                          "/box.html");
  ASSERT_EQ(made.status, 0) << made.output;
  // Nothing is fetched from elsewhere: no address but the USDZ beside it.
  std::ifstream in(folder + "/box.html");
  const std::string page((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(page.find("src=\"http"), std::string::npos);
  EXPECT_NE(page.find("ios-src=\"box.usdz\""), std::string::npos);
  EXPECT_NE(page.find("Apache License"), std::string::npos) << "the viewer's licences are in the page";
  // The works the viewer bundles, each with its copyright line.
  for (const char* holder : {"three.js authors", "Google LLC", "Arjun Barrett", "MONOGRID"}) {
    EXPECT_NE(page.find(holder), std::string::npos) << holder;
  }
  const CliRun studio = run(shot + " -o " + folder + "/studio.png");
  ASSERT_EQ(studio.status, 0) << studio.output;
  const CliRun opened = nodeScript("page_shot.mjs", folder + "/box.html " + folder + "/page.png 640 480");
  const std::vector<QJsonObject> pages = taggedLines(opened.output, "PAGE");
  ASSERT_EQ(pages.size(), 1u) << opened.output;
  ASSERT_EQ(pages[0]["state"].toString().toStdString(), "loaded") << opened.output;
  // The silhouettes: what is not the white page.
  const QImage ours = QImage(QString::fromStdString(folder + "/studio.png")).convertToFormat(QImage::Format_RGB32);
  const QImage theirs = QImage(QString::fromStdString(folder + "/page.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(ours.size(), theirs.size());
  auto shown = [](QRgb p) { return 765 - qRed(p) - qGreen(p) - qBlue(p) > 30; };
  long both = 0, either = 0, front = 0, redInPage = 0;
  for (int y = 0; y < ours.height(); ++y) {
    for (int x = 0; x < ours.width(); ++x) {
      const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
      both += shown(a) && shown(b);
      either += shown(a) || shown(b);
      if (qRed(a) > 150 && qGreen(a) < 80 && qBlue(a) < 80) {
        ++front;
        redInPage += qRed(b) > 150 && qGreen(b) < 80 && qBlue(b) < 80;
      }
    }
  }
  ASSERT_GT(either, 10000) << "the product is in the picture";
  std::printf("page against studio picture: intersection over union %.3f, red front %.3f, %.1f s to load\n",
              static_cast<double>(both) / either, front ? static_cast<double>(redInPage) / front : 0.0,
              pages[0]["seconds"].toDouble());
  EXPECT_GE(static_cast<double>(both) / either, 0.9) << "intersection over union of the silhouettes";
  ASSERT_GT(front, 5000);
  EXPECT_GE(static_cast<double>(redInPage) / front, 0.9) << "the red front reads red";
}

// The page's viewer stands the product on the poster's shadow (a contact
// shadow: model-viewer's own, set from the floor's strength and softness):
// around the product's foot the page is darker than its white, and it is
// not without a floor.
TEST(ShopModels, ThePagesViewerShowsTheFloorShadowThePosterHas) {
  KESTROVA_NEEDS_TOOLS("node", "puppeteer-core", "chromium");
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  auto grey = [](QRgb p) { return std::abs(qRed(p) - qGreen(p)) < 8 && std::abs(qGreen(p) - qBlue(p)) < 8; };
  auto aroundTheFoot = [&](const std::string& floor, const std::string& name) {
    const CliRun made = run("--size 480x360 --look studio --fit 10 " + floor + " -o " + folder + "/" + name +
                            ".png --html " + folder + "/" + name + ".html");
    EXPECT_EQ(made.status, 0) << made.output;
    const CliRun opened =
        nodeScript("page_shot.mjs", folder + "/" + name + ".html " + folder + "/" + name + "-page.png 480 360");
    EXPECT_EQ(taggedLines(opened.output, "PAGE").size(), 1u) << opened.output;
    const QImage page =
        QImage(QString::fromStdString(folder + "/" + name + "-page.png")).convertToFormat(QImage::Format_RGB32);
    const int w = page.width(), h = page.height();
    // The product: coloured or dark. The ring: white page within 15 pixels
    // of it, below its middle.
    std::vector<char> product(static_cast<size_t>(w) * h);
    int top = h, bottom = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const QRgb p = page.pixel(x, y);
        if (grey(p) && qRed(p) >= 120) continue;
        product[static_cast<size_t>(y) * w + x] = 1;
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    int darker = 0;
    for (int y = (top + bottom) / 2; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const QRgb p = page.pixel(x, y);
        if (product[static_cast<size_t>(y) * w + x] || !grey(p) || qGreen(p) >= 240) continue;
        bool near = false;
        for (int dy = -15; dy <= 15 && !near; dy += 3) {
          for (int dx = -15; dx <= 15 && !near; dx += 3) {
            const int u = std::clamp(x + dx, 0, w - 1), v = std::clamp(y + dy, 0, h - 1);
            near = product[static_cast<size_t>(v) * w + u];
          }
        }
        darker += near;
      }
    }
    return darker;
  };
  const int shadow = aroundTheFoot("--floor shadow --shadow 100 --softness 100", "shadow");
  const int none = aroundTheFoot("--floor none", "none");
  EXPECT_GT(shadow, 800) << "the floor's shadow around the product's foot";
  EXPECT_GT(shadow, 3 * none) << "without a floor only the product's own edges: " << none;
}

TEST(ShopModels, WithoutWebGlThePageTurnsThroughItsPicturesByDragging) {
  KESTROVA_NEEDS_TOOLS("node", "puppeteer-core", "chromium");
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  flatPicture(folder + "/red.png", qRgb(220, 20, 20));
  const std::string shot = "--face front=" + folder + "/red.png --size 320x240";
  const CliRun made = run(shot + " -o " + folder + "/shot.png --html " + folder + "/turn.html --turntable 8");
  ASSERT_EQ(made.status, 0) << made.output;
  // Two pictures of eight across: a quarter of a turn.
  const CliRun turned = nodeScript("turntable_shot.mjs", folder + "/turn.html " + folder + "/before.png " + folder +
                                                            "/after.png 320 240 80");
  const std::vector<QJsonObject> turns = taggedLines(turned.output, "TURN");
  ASSERT_EQ(turns.size(), 1u) << turned.output;
  EXPECT_EQ(turns[0]["pictures"].toInt(), 8);
  EXPECT_FALSE(turns[0]["viewer"].toBool()) << "the viewer gives way to the pictures";
  // Each shown picture has the whole product and its shadow with a margin
  // round them, at the start and a quarter on.
  struct Seen {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1, red = 0;
  };
  auto seen = [](const std::string& file) {
    const QImage picture = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    Seen s;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb p = picture.pixel(x, y);
        s.red += qRed(p) > 150 && qGreen(p) < 80 && qBlue(p) < 80;
        if (qGray(p) > 248) continue;  // the background
        s.left = std::min(s.left, x), s.right = std::max(s.right, x);
        s.top = std::min(s.top, y), s.bottom = std::max(s.bottom, y);
      }
    }
    return s;
  };
  const Seen before = seen(folder + "/before.png"), after = seen(folder + "/after.png");
  for (const Seen& s : {before, after}) {
    EXPECT_GE(s.left, 320 * 4 / 100);
    EXPECT_LE(s.right, 320 * 96 / 100);
    EXPECT_GE(s.top, 240 * 4 / 100);
    EXPECT_LE(s.bottom, 240 * 96 / 100);
  }
  EXPECT_GT(before.red, 2000) << "the red front faces the camera at the start";
  EXPECT_LT(after.red, before.red / 4) << "and away from it a quarter on";
  auto difference = [](const std::string& a, const std::string& b) {
    const QImage x = QImage(QString::fromStdString(a)).convertToFormat(QImage::Format_RGB32);
    const QImage y = QImage(QString::fromStdString(b)).convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) return 255.0;
    double sum = 0;
    for (int j = 0; j < x.height(); ++j) {
      for (int i = 0; i < x.width(); ++i) {
        const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      }
    }
    return sum / (3.0 * x.width() * x.height());
  };
  EXPECT_GT(difference(folder + "/after.png", folder + "/before.png"), 8.0) << "it turned";
}

TEST(ShopModels, TheShopCheckMeasuresTheModelItWouldWriteAgainstEachShopsRules) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  ASSERT_EQ(run("--size 64x48 -o " + folder + "/a.png --glb " + folder + "/box.glb").status, 0);
  const double written = static_cast<double>(fs::file_size(folder + "/box.glb")) / 1024;
  // The rule sets, as Khronos' asset auditor recommends (5120 KB, 100000
  // triangles, textures 512 to 2048 a side, powers of two) and as the shops
  // ask (Shopify: under 15 MB, one material, metres).
  const struct {
    std::string arguments;
    size_t checks;
    bool passed;
  } kCases[] = {
      {"", 5, true},
      {"--shop-rules shopify", 3, true},
      {"--shop-rules google", 1, true},
      {"--texture-size 1024 --product mug", 5, true},
      {"--texture-size 4096 --face front=" + folder + "/a.png --face back=" + folder + "/a.png --face left=" + folder +
           "/a.png --face right=" + folder + "/a.png --face top=" + folder + "/a.png", 5, false},  // small
                                                            // pictures and a plain bottom: an atlas under 512 a side
      {"--texture-size 64", 5, false},                 // smaller than 512 a side
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CliRun checked = run("--shop-check --json " + c.arguments);
    EXPECT_EQ(checked.status, c.passed ? 0 : 1) << checked.output;
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(
        checked.output.substr(0, checked.output.rfind('}') + 1))).object();
    ASSERT_FALSE(report.isEmpty()) << checked.output;
    EXPECT_EQ(report["passed"].toBool(), c.passed);
    const QJsonArray checks = report["checks"].toArray();
    EXPECT_EQ(static_cast<size_t>(checks.size()), c.checks);
    for (const QJsonValue& check : checks) EXPECT_FALSE(check.toObject()["source"].toString().isEmpty());
    if (c.arguments.empty()) {
      // The size it measures is the size --glb writes.
      const std::string measured = checks[0].toObject()["measured"].toString().toStdString();
      EXPECT_NEAR(std::stod(measured), written, 1.0) << measured;
    }
  }
}

namespace {

bool greyish(QRgb p) { return std::abs(qRed(p) - qGreen(p)) < 8 && std::abs(qGreen(p) - qBlue(p)) < 8; }

std::string flatPicture(const std::string& path, QColor colour) {
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(colour);
  picture.save(QString::fromStdString(path));
  return path;
}

}  // namespace

// Glaze is glaze: under a dark wrap the lip, inside and handle stay white;
// the inside is darker than the body.
TEST(StudioMug, TheGlazeStaysWhiteUnderADarkWrapAndTheInsideIsDarker) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string common = " --look studio --product mug --floor none --fit 5 --rotation 40,0,0 --size 320x240 -o ";
  ASSERT_EQ(run(common + folder + "/dark.png --face wrap=" + flatPicture(folder + "/d.png", QColor(40, 40, 60))).status, 0);
  const QImage dark(QString::fromStdString(folder + "/dark.png"));
  int glaze = 0;
  for (int y = 0; y < dark.height(); ++y) {
    for (int x = 0; x < dark.width(); ++x) {
      const QRgb p = dark.pixel(x, y);
      glaze += greyish(p) && qRed(p) > 150 && qRed(p) < 250;
    }
  }
  EXPECT_GT(glaze, 1500) << "the lip, the inside and the handle are glaze, not the wrap";

  // A green wrap and a warm glaze of the same lightness tell the body from
  // the inside, which sees little of the room and darkens towards the bottom.
  ASSERT_EQ(run(common + folder + "/light.png --glaze F0DCCD --face wrap=" +
                flatPicture(folder + "/l.png", QColor(200, 235, 200))).status, 0);
  const QImage light(QString::fromStdString(folder + "/light.png"));
  std::vector<double> body, inside;
  for (int y = 0; y < light.height(); ++y) {
    for (int x = light.width() / 3; x < light.width() * 2 / 3; ++x) {
      const QRgb p = light.pixel(x, y);
      if (qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255) continue;
      const double l = 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
      if (qGreen(p) > qRed(p) + 12) body.push_back(l);
      else if (y < light.height() / 2 && qRed(p) > qBlue(p) + 12 && qRed(p) >= qGreen(p)) inside.push_back(l);
    }
  }
  ASSERT_GT(inside.size(), 2000u);
  ASSERT_GT(body.size(), 2000u);
  std::nth_element(inside.begin(), inside.begin() + static_cast<long>(inside.size() / 2), inside.end());
  std::nth_element(body.begin(), body.begin() + static_cast<long>(body.size() / 2), body.end());
  EXPECT_LE(inside[inside.size() / 2], 0.7 * body[body.size() / 2]);
}

// Once a render names a face, the others are plain card of --blank's
// colour, never the program's sample artwork (a navy top saying KESTROVA).
TEST(StudioMug, FacesNotGivenArePlainInEveryLook) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string red = flatPicture(folder + "/red.png", QColor(220, 30, 30));
  auto navy = [&](const std::string& arguments) {
    const std::string out = folder + "/out.png";
    EXPECT_EQ(run("--size 320x240 -o " + out + " " + arguments).status, 0) << arguments;
    const QImage image(QString::fromStdString(out));
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        count += qBlue(p) > qRed(p) + 40 && qBlue(p) > 80;
      }
    }
    return count;
  };
  for (const std::string look : {"classic", "studio"}) {
    SCOPED_TRACE(look);
    EXPECT_GT(navy("--look " + look), 300) << "the sample box, as a control";
    EXPECT_EQ(navy("--look " + look + " --face front=" + red), 0);
    EXPECT_GT(navy("--look " + look + " --face front=" + red + " --blank 2040C0"), 300) << "--blank's colour";
  }
}

// What a run writes never lands on what it reads, on another of its own
// outputs or on a device, and a model alone needs no picture.
TEST(RenderOutputs, OutputsThatWouldHitAnInputAnotherOutputOrADeviceAreRefused) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  fs::create_directories(folder + "/Boxes");
  fs::copy_file(std::string(KESTROVA_PROGRAM_DIR) + "/Sequences/01 Retail Box.TSMR", folder + "/shot.TSMR");
  const std::string front = folder + "/Boxes/standard-box-front.jpg";
  fs::copy_file(std::string(KESTROVA_PROGRAM_DIR) + "/Boxes/standard-box-front.jpg", front);
  const auto before = fs::file_size(front);
  const std::string fifo = folder + "/pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string arguments;
    const char* says;
  } kCases[] = {
      {"'" + folder + "/shot.TSMR' -o '" + front + "'", "is an input"},  // a picture the project shows
      {"--look studio -o " + folder + "/a.png --describe " + folder + "/a.png", "one file"},
      {"-o " + folder + "/c.png --look studio --describe " + folder + "/./Boxes/../c.png", "one file"},
      {"--look studio --describe /dev/null", "not a plain file"},
      {"--look studio --describe " + fifo, "not a plain file"},
  };
  for (const auto& c : kCases) {
    const CliRun refused = run("--size 64x48 " + c.arguments);
    EXPECT_NE(refused.status, 0) << c.arguments;
    EXPECT_NE(refused.output.find(c.says), std::string::npos) << c.arguments << ": " << refused.output;
  }
  EXPECT_EQ(fs::file_size(front), before);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A model or the studio's description alone: no -o needed.
  for (const std::string& alone : {"--glb " + folder + "/m.glb", "--look studio --describe " + folder + "/d.json"}) {
    const CliRun written = run("--size 64x48 " + alone);
    EXPECT_EQ(written.status, 0) << alone << ": " << written.output;
  }
  EXPECT_TRUE(fs::exists(folder + "/m.glb"));
  EXPECT_TRUE(fs::exists(folder + "/d.json"));
  EXPECT_NE(run("--size 64x48 --look studio").status, 0) << "nothing to write is still an error";
}

namespace {

double toLinear(double v) {
  v /= 255;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double toLevels(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return 255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
}

// Lanczos-3 along one axis of a linear-light picture, to `out` samples.
std::vector<double> lanczosAxis(const std::vector<double>& in, int width, int height, int out, bool alongRows) {
  const int n = alongRows ? width : height;
  const double scale = static_cast<double>(out) / n, support = 3 / std::min(scale, 1.0);
  const int w2 = alongRows ? out : width, h2 = alongRows ? height : out;
  std::vector<double> result(static_cast<size_t>(w2) * h2);
  auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
  for (int i = 0; i < out; ++i) {
    const double centre = (i + 0.5) / scale - 0.5;
    std::vector<std::pair<int, double>> taps;
    double total = 0;
    for (int k = static_cast<int>(std::floor(centre - support)) + 1; k <= static_cast<int>(std::floor(centre + support)); ++k) {
      const double x = (k - centre) * std::min(scale, 1.0), weight = sinc(x) * sinc(x / 3);
      taps.emplace_back(std::clamp(k, 0, n - 1), weight);
      total += weight;
    }
    const int lines = alongRows ? height : width;
    for (int line = 0; line < lines; ++line) {
      double sum = 0;
      for (const auto& [k, weight] : taps) sum += weight * in[alongRows ? static_cast<size_t>(line) * width + k : static_cast<size_t>(k) * width + line];
      result[alongRows ? static_cast<size_t>(line) * w2 + i : static_cast<size_t>(i) * w2 + line] = sum / total;
    }
  }
  return result;
}

}  // namespace

// Small print shown smaller than its picture keeps the darkness a good
// shrink gives it: Lanczos-3 in linear light, computed here.
TEST(StudioPrint, ASmallParagraphIsAsDarkAsALanczosShrinkOfTheCover) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  // Lines of 7-pixel "glyphs" two or four strokes wide, as 10-pixel text has.
  QImage cover(1000, 1400, QImage::Format_RGB32);
  cover.fill(qRgb(255, 255, 255));
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int top = 20; top < 1380; top += 14) {
    for (int x = 20; x < 940;) {
      for (int glyph = 3 + static_cast<int>(next() % 6); glyph > 0; --glyph, x += 5) {
        for (int y = top + 2; y < top + 9; ++y) cover.setPixel(x, y, qRgb(20, 20, 20));
        if (next() % 10 < 6) for (int y = top + 2; y < top + 9; ++y) cover.setPixel(x + 3, y, qRgb(20, 20, 20));
        if (next() % 2) for (int k = 0; k < 4; ++k) cover.setPixel(x + k, top + 2, qRgb(20, 20, 20));
        if (next() % 2) for (int k = 0; k < 4; ++k) cover.setPixel(x + k, top + 8, qRgb(20, 20, 20));
      }
      x += 4;
    }
  }
  ASSERT_TRUE(cover.save(QString::fromStdString(folder + "/cover.png")));
  // The middle of the cover, in linear light.
  const int cw = 500, ch = 700;
  std::vector<double> middle(static_cast<size_t>(cw) * ch);
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) middle[static_cast<size_t>(y) * cw + x] = toLinear(qRed(cover.pixel(250 + x, 350 + y)));
  }
  auto darkest = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 100), v.end());
    return v[v.size() / 100];
  };
  for (const char* size : {"1000x800", "1250x1000", "1470x1176"}) {
    SCOPED_TRACE(size);
    const std::string out = folder + "/shot.png";
    ASSERT_EQ(run(std::string("--look studio --floor none --rotation 0,0,0 --size ") + size + " -o " + out +
                  " --face front=" + folder + "/cover.png").status, 0);
    const QImage shot(QString::fromStdString(out));
    // The front, head-on: the span of non-white pixels across the middle.
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    for (int x = 0; x < shot.width(); ++x) {
      if (qRed(shot.pixel(x, shot.height() / 2)) < 250) x0 = x0 < 0 ? x : x0, x1 = x;
    }
    for (int y = 0; y < shot.height(); ++y) {
      if (qRed(shot.pixel(shot.width() / 2, y)) < 250) y0 = y0 < 0 ? y : y0, y1 = y;
    }
    ASSERT_GT(x1 - x0, 100);
    const double scale = (x1 - x0 + 1) / 1000.0;
    std::vector<double> seen;
    for (int y = y0 + (y1 - y0) / 4; y < y1 - (y1 - y0) / 4; ++y) {
      for (int x = x0 + (x1 - x0) / 4; x < x1 - (x1 - x0) / 4; ++x) seen.push_back(qGray(shot.pixel(x, y)));
    }
    const int ow = static_cast<int>(std::lround(cw * scale)), oh = static_cast<int>(std::lround(ch * scale));
    std::vector<double> shrunk = lanczosAxis(lanczosAxis(middle, cw, ch, oh, false), cw, oh, ow, true);
    for (double& v : shrunk) v = toLevels(v);
    EXPECT_NEAR(darkest(seen), darkest(shrunk), 20) << "at " << scale << " of its size";
  }
}

// The check still reports, as JSON, when a face's picture cannot be read:
// that face with its error, and a failing status.
TEST(RenderPreflight, AnUnreadableFaceIsInTheJsonWithItsError) {
  const CliRun check = run("--preflight --json --face front=/nonexistent/cover.png");
  EXPECT_EQ(check.status, 1) << check.output;
  const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(
      check.output.substr(0, check.output.rfind('}') + 1))).object();
  const QJsonArray unreadable = report["unreadable"].toArray();
  ASSERT_EQ(unreadable.size(), 1) << check.output;
  EXPECT_EQ(unreadable[0].toObject()["face"].toString(), "front");
  EXPECT_TRUE(unreadable[0].toObject()["error"].toString().contains("/nonexistent/cover.png"));
}

// A project's face named by a refused web address, a device, a pipe or a
// missing absolute file: the render fails naming the file as the project
// names it, and reads nothing it must not.
TEST(RenderProjects, FacesThatAreNoPictureFilesAreRefusedByTheirOwnNames) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  std::ifstream in(std::string(KESTROVA_PROGRAM_DIR) + "/Sequences/01 Retail Box.TSMR", std::ios::binary);
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string old = "Boxes/standard-box-front.jpg";
  const size_t at = sample.find(old);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(static_cast<unsigned char>(sample[at - 1]), old.size()) << "a short string: its length, then its bytes";
  const std::string fifo = folder + "/front.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string name;
    const char* says;
  } kCases[] = {{"http://user:secret@127.0.0.1:9/front.png", "names a user"},
                {"/dev/zero", "not a picture file"},
                {fifo, "not a picture file"},
                {"/nonexistent/front.png", "Cannot open /nonexistent/front.png:"}};
  for (const auto& c : kCases) {
    const std::string project = folder + "/shot.TSMR";
    std::ofstream(project, std::ios::binary)
        << sample.substr(0, at - 1) << static_cast<char>(c.name.size()) << c.name << sample.substr(at + old.size());
    const CliRun refused = run("'" + project + "' --size 64x48 -o " + folder + "/out.png");
    EXPECT_EQ(refused.status, 1) << c.name << ": " << refused.output;
    EXPECT_NE(refused.output.find(c.says), std::string::npos) << c.name << ": " << refused.output;
    EXPECT_EQ(refused.output.find(std::string(KESTROVA_PROGRAM_DIR) + "/"), std::string::npos)
        << "reported under the program's folder: " << refused.output;
  }
}

// A product page is held to the shop's 5 MB as the model alone is: noise
// covers at a large texture make one too big, and nothing is written.
TEST(ShopModels, APageOverFiveMegabytesIsRefusedSayingWhatToChange) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  QImage noise(1024, 1024, QImage::Format_RGB32);
  uint32_t seed = 7;
  for (int y = 0; y < noise.height(); ++y) {
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
  }
  ASSERT_TRUE(noise.save(QString::fromStdString(folder + "/noise.png")));
  std::string faces;
  for (const char* face : {"front", "back", "left", "right", "top", "bottom"}) faces += std::string(" --face ") + face + "=" + folder + "/noise.png";
  const CliRun page = run("--size 64x48 --texture-size 4096 --html " + folder + "/page.html" + faces);
  EXPECT_EQ(page.status, 1) << page.output;
  EXPECT_NE(page.output.find("more than the 5 MB"), std::string::npos) << page.output;
  EXPECT_NE(page.output.find("--texture-size"), std::string::npos) << page.output;
  EXPECT_FALSE(fs::exists(folder + "/page.html"));
}

// A light, smooth cover shows no crack at the picture's own size: no pixel
// stands out from the flat ring of pixels two away from it (Mesa's
// anisotropic filtering drew a dotted line of wrong 2 x 2 blocks here).
TEST(StudioPrint, ASmoothLightCoverHasNoCracks) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  QImage sky(900, 1200, QImage::Format_RGB32);
  for (int y = 0; y < sky.height(); ++y) {
    const double t = y / 1199.0;
    for (int x = 0; x < sky.width(); ++x) sky.setPixel(x, y, qRgb(200 + int(50 * t), 220 + int(30 * t), 250));
  }
  ASSERT_TRUE(sky.save(QString::fromStdString(folder + "/sky.png")));
  for (const char* pose : {"30,30,0", "20,-30,0"}) {
    SCOPED_TRACE(pose);
    const std::string out = folder + "/shot.png";
    ASSERT_EQ(run(std::string("--look studio --studio dark --rotation ") + pose + " --size 1000x750 --face front=" +
                  folder + "/sky.png -o " + out).status, 0);
    const QImage shot(QString::fromStdString(out));
    auto level = [&shot](int x, int y) {
      const QRgb p = shot.pixel(x, y);
      return (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
    };
    int odd = 0;
    for (int y = 2; y + 2 < shot.height(); ++y) {
      for (int x = 2; x + 2 < shot.width(); ++x) {
        std::vector<double> ring;
        for (int k = -2; k <= 2; ++k) {
          for (const auto& [dx, dy] : {std::pair{k, -2}, {k, 2}, {-2, k}, {2, k}}) ring.push_back(level(x + dx, y + dy));
        }
        const auto [low, high] = std::minmax_element(ring.begin(), ring.end());
        if (*high - *low >= 4) continue;
        std::nth_element(ring.begin(), ring.begin() + 8, ring.end());
        odd += std::fabs(level(x, y) - ring[8]) > 4;
      }
    }
    EXPECT_EQ(odd, 0);
  }
}

// USD's texture rows run bottom up where the GL's atlas runs top down: a
// cover red above and blue below is red at the top of the front as three's
// own loader reads the Quick Look model.
TEST(ShopModels, AUsdzFrontShowsItsCoverTheRightWayUpToThree) {
  KESTROVA_NEEDS_TOOLS("node", "three");
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  QImage cover(64, 96, QImage::Format_RGB32);
  cover.fill(QColor(230, 20, 20));
  for (int y = 48; y < 96; ++y) {
    for (int x = 0; x < 64; ++x) cover.setPixel(x, y, qRgb(20, 20, 230));
  }
  ASSERT_TRUE(cover.save(QString::fromStdString(folder + "/cover.png")));
  const CliRun made = run("--product box --rotation 0,0,0 --face front=" + folder + "/cover.png --size 64x48 -o " +
                          folder + "/box.png --usdz " + folder + "/box.usdz");
  ASSERT_EQ(made.status, 0) << made.output;
  const CliRun read = nodeScript("usdz_read.mjs", folder + "/box.usdz");
  const std::vector<QJsonObject> front = taggedLines(read.output, "FRONT");
  ASSERT_EQ(front.size(), 1u) << read.output;
  // The atlas as stored in the package (stored, not compressed).
  QFile file(QString::fromStdString(folder + "/box.usdz"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  qsizetype at = bytes.indexOf("\x89PNG");
  if (at < 0) at = bytes.indexOf("\xFF\xD8\xFF");
  ASSERT_GE(at, 0);
  QImage atlas;
  ASSERT_TRUE(atlas.loadFromData(bytes.mid(at)));
  auto sample = [&atlas](const QJsonArray& uv) {
    // Just inside the face, towards the atlas's middle of it.
    const double u = uv[0].toDouble(), v = 1 - uv[1].toDouble();
    return atlas.pixel(std::clamp(static_cast<int>(u * atlas.width()), 0, atlas.width() - 1),
                       std::clamp(static_cast<int>(v * atlas.height()), 0, atlas.height() - 1));
  };
  const QRgb top = sample(front[0]["top"].toArray()), bottom = sample(front[0]["bottom"].toArray());
  EXPECT_GT(qRed(top), 150) << "top " << std::hex << top;
  EXPECT_LT(qBlue(top), 100) << "top " << std::hex << top;
  EXPECT_GT(qBlue(bottom), 150) << "bottom " << std::hex << bottom;
  EXPECT_LT(qRed(bottom), 100) << "bottom " << std::hex << bottom;
}

// The hard back's page block seen from above in the studio look: the edges
// of its leaves run along the book's width, one line a leaf, and nothing
// crosses them (the classic picture's grain drew a criss-cross there).
TEST(StudioBook, ThePageBlocksTopShowsLinesAlongThePagesAndNothingAcross) {
  QTemporaryDir dir;
  const std::string out = dir.filePath("top.png").toStdString();
  const CliRun drawn =
      run("--look studio --product book --style 0 --size 800x600 --rotation 90,0,0 --fit 5 -o " + out);
  ASSERT_EQ(drawn.status, 0) << drawn.output;
  const QImage image = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(image.isNull());
  // The page block: the cream rows and columns of the picture's lower half
  // (the boards are greyer, the floor white).
  auto cream = [&image](int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qRed(p) > 215 && qRed(p) < 252 && qGreen(p) > 205 && qBlue(p) > 185 && qRed(p) - qBlue(p) > 12;
  };
  auto longestRun = [](const std::vector<int>& counts) {
    const int most = *std::max_element(counts.begin(), counts.end());
    int bestFirst = 0, bestLength = 0;
    for (int i = 0, first = 0; i <= static_cast<int>(counts.size()); ++i) {
      if (i < static_cast<int>(counts.size()) && counts[static_cast<size_t>(i)] >= most * 6 / 10) continue;
      if (i - first > bestLength) bestFirst = first, bestLength = i - first;
      first = i + 1;
    }
    return std::pair{bestFirst, bestLength};
  };
  const int top = image.height() / 2;
  std::vector<int> rows(static_cast<size_t>(image.height() - top)), columns(static_cast<size_t>(image.width()));
  for (int y = top; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (cream(x, y)) ++rows[static_cast<size_t>(y - top)], ++columns[static_cast<size_t>(x)];
    }
  }
  const auto [firstRow, height] = longestRun(rows);
  const auto [firstColumn, width] = longestRun(columns);
  ASSERT_GT(height, 40) << "no page block under the camera";
  ASSERT_GT(width, 200) << "no page block under the camera";
  double along = 0, across = 0;
  int count = 0;
  for (int y = top + firstRow + 6; y < top + firstRow + height - 7; ++y) {
    for (int x = firstColumn + 20; x < firstColumn + width - 21; ++x) {
      along += std::abs(qGreen(image.pixel(x + 1, y)) - qGreen(image.pixel(x, y)));
      across += std::abs(qGreen(image.pixel(x, y + 1)) - qGreen(image.pixel(x, y)));
      ++count;
    }
  }
  along /= count;
  across /= count;
  EXPECT_GT(across, 0.2) << "the leaves' lines do not show";
  EXPECT_LT(along, 0.05) << "something crosses the pages' lines (" << across << " across them)";
}

// --pages and --paper make the model's spine as thick as printers work it
// out (leaves times the caliper of Straub Publishing's table: 50 lb offset,
// 74 g/m2, is 0.097 mm), the hard back with its two boards beside; read
// back from the file's own bounds.
TEST(ShopModels, ABooksSpineFollowsItsPagesAndPaper) {
  QTemporaryDir dir;
  auto depth = [&dir](const std::string& style, const std::string& pages) {
    const std::string glb = dir.filePath("book.glb").toStdString();
    const CliRun made = run("--product book --style " + style + " --size 64x48 -o " + dir.filePath("b.png").toStdString() +
                            " --glb " + glb + " --pages " + pages + " --paper " + std::to_string(50 * 1.4801));
    EXPECT_EQ(made.status, 0) << made.output;
    std::ifstream in(glb, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 20) return 0.0;
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(bytes.substr(20, length))).object();
    double thickness = 0;
    for (const auto& accessor : json["accessors"].toArray()) {
      const QJsonArray min = accessor.toObject()["min"].toArray(), max = accessor.toObject()["max"].toArray();
      if (min.size() == 3) thickness = std::max(thickness, (max[2].toDouble() - min[2].toDouble()) * 1000);
    }
    return thickness;
  };
  EXPECT_NEAR(depth("1", "320"), 160 * 0.097, 0.01) << "a paperback of 320 pages";
  EXPECT_NEAR(depth("1", "321"), 161 * 0.097, 0.01) << "an odd page needs its own leaf";
  EXPECT_NEAR(depth("0", "320"), 160 * 0.097 + 2 * 2.8125, 0.01) << "a hard back: the boards beside the pages";
}

// The picture shows the book as thick as its pages make it: the studio's
// own description of the product, seen unturned, is as deep against its
// height as the spine against the style's real height (180 mm for the
// paperback, 225 for the hard back).
TEST(StudioBook, AStillShowsTheSpineItsPagesMake) {
  QTemporaryDir dir;
  auto depthToHeight = [&dir](const std::string& style) {
    const std::string described = dir.filePath("d.json").toStdString();
    const CliRun made = run("--look studio --product book --style " + style + " --rotation 0,0,0 --size 64x48 -o " +
                            dir.filePath("b.png").toStdString() + " --describe " + described + " --pages 320 --paper " +
                            std::to_string(50 * 1.4801));
    EXPECT_EQ(made.status, 0) << made.output;
    QFile file(QString::fromStdString(described));
    if (!file.open(QIODevice::ReadOnly)) return 0.0;
    double low[3] = {1e30, 1e30, 1e30}, high[3] = {-1e30, -1e30, -1e30};
    for (const auto& part : QJsonDocument::fromJson(file.readAll()).object()["parts"].toArray()) {
      for (const auto& corner : part.toObject()["triangles"].toArray()) {
        const QJsonArray at = corner.toArray();
        for (int a = 0; a < 3 && at.size() >= 3; ++a) {
          low[a] = std::min(low[a], at[a].toDouble());
          high[a] = std::max(high[a], at[a].toDouble());
        }
      }
    }
    return (high[2] - low[2]) / (high[1] - low[1]);
  };
  EXPECT_NEAR(depthToHeight("1"), 160 * 0.097 / 180, 0.002) << "the paperback";
  EXPECT_NEAR(depthToHeight("0"), (160 * 0.097 + 2 * 2.8125) / 225, 0.002) << "the hard back";
}

namespace {

QImage drawn(const std::string& arguments, const QTemporaryDir& dir, const char* name) {
  const std::string out = dir.filePath(name).toStdString();
  const CliRun made = run(arguments + " -o " + out);
  EXPECT_EQ(made.status, 0) << made.output;
  return QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// A keep case seen head-on: where its corners are rounded the white floor
// shows; the red wrap under its clear sleeve reads red, and in the default
// pose the sleeve shines where it mirrors the studio's strip light, which
// printed card (no sleeve) does not.
TEST(StudioCases, AKeepCasesRoundedCornersShowTheFloorAndItsRedWrapShinesUnderItsSleeve) {
  QTemporaryDir dir;
  flatPicture(dir.filePath("red.png").toStdString(), qRgb(200, 30, 30));
  const std::string red = " --face front=" + dir.filePath("red.png").toStdString();
  const QImage ahead = drawn("--look studio --style 2 --floor none --rotation 0,0,0 --fit 5 --size 600x800" + red, dir, "a.png");
  ASSERT_FALSE(ahead.isNull());
  int left = ahead.width(), right = -1, top = ahead.height(), bottom = -1;
  auto background = [&ahead](int x, int y) {
    const QRgb p = ahead.pixel(x, y);
    return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250;
  };
  for (int y = 0; y < ahead.height(); ++y) {
    for (int x = 0; x < ahead.width(); ++x) {
      if (!background(x, y)) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  ASSERT_GT(right - left, 200) << "no case in sight";
  // 4 mm of 135: a point a sixth of the radius in from both edges lies
  // outside the arc (less than 0.29 of it).
  const int inset = std::max(1, (right - left) * 4 / 135 / 6);
  for (const auto& [x, y] : {std::pair{left + inset, top + inset}, std::pair{right - inset, top + inset},
                             std::pair{left + inset, bottom - inset}, std::pair{right - inset, bottom - inset}}) {
    EXPECT_TRUE(background(x, y)) << "a square corner at " << x << "," << y;
  }
  EXPECT_FALSE(background((left + right) / 2, top + inset)) << "the case's top edge";
  const QRgb middle = ahead.pixel((left + right) / 2, (top + bottom) / 2);
  EXPECT_GT(qRed(middle), 2 * qGreen(middle)) << "the wrap through the sleeve is not red";
  EXPECT_GT(qRed(middle), 2 * qBlue(middle));

  auto shine = [&](const std::string& style) {
    const QImage turned = drawn("--look studio --style " + style + " --fit 5 --size 600x800" + red, dir, "t.png");
    // Over red, a reflection of white light: the green and blue the print
    // lacks.
    int red = 0, shining = 0;
    for (int y = 0; y < turned.height(); ++y) {
      for (int x = 0; x < turned.width(); ++x) {
        const QRgb p = turned.pixel(x, y);
        if (qRed(p) > 2 * qGreen(p) && qRed(p) > 2 * qBlue(p)) ++red;
        if (qRed(p) > 200 && qRed(p) > qGreen(p) + 30 && qGreen(p) > 120 && qBlue(p) > 120) ++shining;
      }
    }
    return std::pair{red, shining};
  };
  const auto [caseRed, caseShine] = shine("2");
  const auto [boxRed, boxShine] = shine("0");
  EXPECT_GT(caseShine, caseRed / 50) << "the sleeve mirrors nothing (" << caseRed << " red pixels)";
  EXPECT_LT(boxShine * 10, caseShine) << "printed card shines as if under plastic (" << boxRed << " red pixels)";
}

// A 16:9 screen shot on a phone's screen keeps its shape, fitted whole or
// filling the screen: its circle stays round.
TEST(StudioDevices, AScreenShotOnAPhoneKeepsItsCirclesRound) {
  QTemporaryDir dir;
  QImage shot(960, 540, QImage::Format_RGB32);
  shot.fill(qRgb(30, 60, 150));
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (std::hypot(x - 480 + 0.5, y - 270 + 0.5) < 200) shot.setPixel(x, y, qRgb(250, 200, 30));
    }
  }
  ASSERT_TRUE(shot.save(dir.filePath("shot.png")));
  for (const char* fit : {"contain", "cover"}) {
    SCOPED_TRACE(fit);
    const QImage image = drawn(std::string("--look studio --product screenshot --device phone --screen-fit ") + fit +
                                   " --face screen=" + dir.filePath("shot.png").toStdString() +
                                   " --floor none --rotation 0,0,0 --fit 5 --size 1200x800",
                               dir, "p.png");
    ASSERT_FALSE(image.isNull());
    // Yellow keeps red and green well above blue, under the glass's
    // reflection too.
    auto yellow = [&image](int x, int y) {
      const QRgb p = image.pixel(x, y);
      return qRed(p) > qBlue(p) + 90 && qGreen(p) > qBlue(p) + 60;
    };
    long sumX = 0, sumY = 0, count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (yellow(x, y)) sumX += x, sumY += y, ++count;
      }
    }
    ASSERT_GT(count, 1000) << "no circle on the screen";
    const int cx = static_cast<int>(sumX / count), cy = static_cast<int>(sumY / count);
    int wide = 0, high = 0;
    for (int x = 0; x < image.width(); ++x) wide += yellow(x, cy) ? 1 : 0;
    for (int y = 0; y < image.height(); ++y) high += yellow(cx, y) ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(wide) / high, 1.0, 0.02) << wide << " wide, " << high << " high";
  }
}

// A browser window's tab carries the title asked for; without one it is
// plain.
TEST(StudioDevices, ABrowserWindowsTabShowsItsTitle) {
  QTemporaryDir dir;
  flatPicture(dir.filePath("page.png").toStdString(), qRgb(240, 200, 40));
  auto text = [&dir](const std::string& title) {
    const QImage image = drawn("--look studio --product screenshot --device browser --face screen=" +
                                   dir.filePath("page.png").toStdString() + title +
                                   " --floor none --rotation 0,0,0 --fit 5 --size 1600x1200",
                               dir, "b.png");
    // Dark grey, as text is drawn, where nothing else of the window is.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        dark += qRed(p) < 180 && std::abs(qRed(p) - qBlue(p)) < 20 && std::abs(qGreen(p) - qBlue(p)) < 20;
      }
    }
    return dark;
  };
  EXPECT_GT(text(" --title Kestrova-Home"), 40);
  EXPECT_EQ(text(""), 0);
}

namespace {

// pdfinfo's box, in points: left, bottom, right, top.
std::array<double, 4> pdfBox(const std::string& info, const std::string& box) {
  std::array<double, 4> at{};
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(box + ":", 0) != 0) continue;
    std::istringstream(line.substr(box.size() + 1)) >> at[0] >> at[1] >> at[2] >> at[3];
  }
  return at;
}

constexpr double kPointsPerMm = 72 / 25.4;

}  // namespace

// Every product's template passes qpdf's check; its TrimBox is the real
// layout's size in points (a DVD's wrap Amaray's 273 x 183 mm, a CD's
// 120 mm booklet, 10 mm apart, beside its 151 x 118 mm back card, a
// cassette's J-card of 15.9 + 12.7 + 63.5 x 101.6 mm), its BleedBox 3 mm
// larger all round, or the --bleed asked.
TEST(PrintTemplates, EachPassesQpdfWithItsTrimAtRealSizeAndItsBleedAround) {
  KESTROVA_NEEDS_TOOLS("qpdf", "pdfinfo");
  QTemporaryDir dir;
  const struct {
    const char* name;
    std::string arguments;
    double width, height;  // mm; 0 where the shot's own drawing decides
    double bleed;
  } kTemplates[] = {
      {"dvd", "--style 2", 273, 183, 3},
      {"slim-dvd", "--style 3", 2 * 129.5 + 7, 183, 3},
      {"cd", "--style 4", 120 + 10 + 151, 120, 3},
      {"tape", "--style 6 --bleed 5", 15.9 + 12.7 + 63.5, 101.6, 5},
      {"box", "--style 0", 0, 0, 3},
      {"cube", "--style 7 --bleed 0", 0, 0, 0},
      {"hardback", "--product book --style 0", 0, 0, 3},
      {"mug", "--product mug --blank-template", 0, 0, 3},
  };
  for (const auto& t : kTemplates) {
    SCOPED_TRACE(t.name);
    const std::string pdf = dir.filePath(QString(t.name) + ".pdf").toStdString();
    const CliRun made = run(t.arguments + " --template " + pdf);
    ASSERT_EQ(made.status, 0) << made.output;
    const CliRun checked = runProgram("qpdf", "--check " + pdf);
    EXPECT_EQ(checked.status, 0) << checked.output;
    const CliRun info = runProgram("pdfinfo", "-box " + pdf);
    ASSERT_EQ(info.status, 0) << info.output;
    const auto trim = pdfBox(info.output, "TrimBox"), bleed = pdfBox(info.output, "BleedBox");
    if (t.width > 0) {
      EXPECT_NEAR(trim[2] - trim[0], t.width * kPointsPerMm, 0.05);
      EXPECT_NEAR(trim[3] - trim[1], t.height * kPointsPerMm, 0.05);
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(trim[static_cast<size_t>(i)] - bleed[static_cast<size_t>(i)], t.bleed * kPointsPerMm, 0.05);
      EXPECT_NEAR(bleed[static_cast<size_t>(i + 2)] - trim[static_cast<size_t>(i + 2)], t.bleed * kPointsPerMm, 0.05);
    }
  }
  for (const char* wrong : {"--template x.png", "--bleed 3", "--template x.pdf --bleed 40", "--template x.pdf --safe -1"}) {
    EXPECT_EQ(run(std::string(wrong) + " -o " + dir.filePath("x.png").toStdString()).status, 2) << wrong;
  }
  const CliRun board = run("--product screenshot --template " + dir.filePath("b.pdf").toStdString());
  EXPECT_NE(board.status, 0);
  EXPECT_NE(board.output.find("screen shot has no print template"), std::string::npos) << board.output;
}

// Ghostscript's separations find the two dies' inks as plates of their own,
// with lines on them and nothing of the art: the plates of a template with
// the shot's artwork are those of the blank one.
TEST(PrintTemplates, TheCutAndCreaseAreSpotPlatesThatTheArtNeverReaches) {
  KESTROVA_NEEDS_TOOLS("gs");
  QTemporaryDir dir;
  auto plates = [&dir](const std::string& name, const std::string& more) {
    const std::string pdf = dir.filePath(QString::fromStdString(name) + ".pdf").toStdString();
    EXPECT_EQ(run("--style 0 --template " + pdf + more).status, 0);
    const std::string base = dir.filePath(QString::fromStdString(name)).toStdString();
    const CliRun gs = runProgram("gs", "-q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffsep -r30 -o " + base + ".tif " + pdf);
    EXPECT_EQ(gs.status, 0) << gs.output;
    std::map<std::string, QImage> found;
    for (const char* ink : {"CutContour", "Crease", "Cyan"}) {
      found[ink] = QImage(QString::fromStdString(base + "(" + ink + ").tif")).convertToFormat(QImage::Format_Grayscale8);
    }
    return found;
  };
  auto inked = [](const QImage& plate) {
    int count = 0;
    for (int y = 0; y < plate.height(); ++y) {
      for (int x = 0; x < plate.width(); ++x) count += qGray(plate.pixel(x, y)) < 128;
    }
    return count;
  };
  auto art = plates("art", "");
  auto blank = plates("blank", " --blank-template");
  for (const char* ink : {"CutContour", "Crease"}) {
    SCOPED_TRACE(ink);
    ASSERT_FALSE(art[ink].isNull()) << "no plate for it";
    const int lines = inked(art[ink]);
    EXPECT_GT(lines, 200) << "nothing on its plate";
    EXPECT_LT(lines, art[ink].width() * art[ink].height() / 20) << "more than lines on its plate";
    EXPECT_EQ(art[ink], blank[ink]) << "the art reaches its plate";
  }
  EXPECT_GT(inked(art["Cyan"]), inked(blank["Cyan"]) + 1000) << "the art is not printed";
}

// A book's template grows by its spine as printers work it out: 160 more
// pages of 74 g/m2 paper (50 lb offset, 0.097 mm a leaf in Straub's table)
// add 80 leaves, 7.76 mm.
TEST(PrintTemplates, ABooksWrapGrowsByItsSpine) {
  KESTROVA_NEEDS_TOOLS("pdfinfo");
  QTemporaryDir dir;
  auto width = [&dir](int pages) {
    const std::string pdf = dir.filePath(QString::number(pages) + ".pdf").toStdString();
    EXPECT_EQ(run("--product book --style 1 --pages " + std::to_string(pages) + " --paper " + std::to_string(50 * 1.4801) +
                  " --template " + pdf)
                  .status,
              0);
    const auto trim = pdfBox(runProgram("pdfinfo", "-box " + pdf).output, "TrimBox");
    return (trim[2] - trim[0]) / kPointsPerMm;
  };
  EXPECT_NEAR(width(320) - width(160), 80 * 0.097, 0.01);
}

// Read as qpdf writes it out plain: the cut and the folds are stroked under
// a graphics state that overprints (/OP true, from the PDF reference), so
// they never knock the art out; the labels layer's print state is off.
TEST(PrintTemplates, TheDiesOverprintAndTheLabelsDoNotPrint) {
  KESTROVA_NEEDS_TOOLS("qpdf");
  QTemporaryDir dir;
  const std::string pdf = dir.filePath("t.pdf").toStdString(), plain = dir.filePath("plain.pdf").toStdString();
  ASSERT_EQ(run("--template " + pdf).status, 0);
  ASSERT_EQ(runProgram("qpdf", "--qdf --object-streams=disable " + pdf + " " + plain).status, 0);
  std::ifstream in(plain, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An object's dictionary by its number, as qpdf lays it out.
  auto object = [&text](const std::string& number) {
    const size_t at = text.find("\n" + number + " 0 obj");
    return at == std::string::npos ? std::string() : text.substr(at, text.find("endobj", at) - at);
  };
  for (const char* ink : {"/CSCut CS", "/CSCrease CS"}) {
    SCOPED_TRACE(ink);
    const size_t at = text.find(ink);
    ASSERT_NE(at, std::string::npos);
    const size_t block = text.rfind(" q ", at);
    ASSERT_NE(block, std::string::npos);
    // The state set since the q: its name, then the name's object.
    const std::string since = text.substr(block, at - block);
    const size_t gs = since.find(" gs");
    ASSERT_NE(gs, std::string::npos) << "no graphics state before the " << ink;
    const std::string name = since.substr(since.rfind('/', gs), gs - since.rfind('/', gs));
    const size_t resource = text.find(name + " ", text.find("/ExtGState"));
    ASSERT_NE(resource, std::string::npos) << name;
    std::istringstream number(text.substr(resource + name.size()));
    std::string objectNumber;
    number >> objectNumber;
    EXPECT_NE(object(objectNumber).find("/OP true"), std::string::npos) << name << " does not overprint";
  }
  const size_t labels = text.find("/Name (Labels)");
  ASSERT_NE(labels, std::string::npos);
  const std::string group = text.substr(labels, text.find("endobj", labels) - labels);
  EXPECT_NE(group.find("/PrintState /OFF"), std::string::npos) << group;
}

// --dimensions (height x width x depth) shape the template as they shape
// the model: a paperback's wrap is back, spine and front (2 W + D by H); a
// hard back's case wrap 15 mm larger all round with 7 mm hinges; a mug's
// wrap goes round its body (pi times the depth: the width takes in the
// handle), its print 15 mm short of the mug's height.
TEST(PrintTemplates, DimensionsShapeTheTemplateAsTheyShapeTheModel) {
  KESTROVA_NEEDS_TOOLS("pdfinfo");
  struct Case {
    const char* shot;
    double width, height;  // the trim, mm
  };
  const Case cases[] = {
      {"--product book --style 1 --dimensions 180x110x15", 2 * 110 + 15, 180},
      {"--product book --style 0 --dimensions 225x140x21", 2 * 15 + 2 * 140 + 2 * 7 + 21, 225 + 2 * 15},
      {"--product mug --dimensions 95x120x82", M_PI * 82, 95 - 15},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    const std::string pdf = dir.filePath("t.pdf").toStdString();
    const CliRun made = run(std::string(c.shot) + " --template " + pdf);
    ASSERT_EQ(made.status, 0) << made.output;
    const auto trim = pdfBox(runProgram("pdfinfo", "-box " + pdf).output, "TrimBox");
    EXPECT_NEAR((trim[2] - trim[0]) / kPointsPerMm, c.width, 0.05);
    EXPECT_NEAR((trim[3] - trim[1]) / kPointsPerMm, c.height, 0.05);
  }
}

// The template written with a shot's artwork, drawn by Poppler and read
// back as a one-piece cover, draws the shot the faces given one by one do
// (a retail box's carton, its top laid upside down; a DVD's wrap); a cover
// of other proportions is refused with the size it should have.
TEST(PrintTemplates, ACoverCutFromItsOwnTemplateDrawsTheSameShot) {
  KESTROVA_NEEDS_TOOLS("pdftoppm");
  QTemporaryDir dir;
  const struct {
    const char* face;
    QRgb colour;
  } kFaces[] = {{"front", qRgb(200, 40, 40)}, {"back", qRgb(40, 40, 200)}, {"left", qRgb(40, 160, 40)},
                {"right", qRgb(200, 200, 40)}, {"top", qRgb(160, 40, 160)}, {"bottom", qRgb(40, 160, 160)}};
  std::string faces;
  for (const auto& f : kFaces) {
    // Each face darker towards its top left: a face turned or mirrored
    // shows.
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const double shade = 0.55 + 0.45 * (x + y) / 126.0;
        picture.setPixel(x, y, qRgb(static_cast<int>(qRed(f.colour) * shade), static_cast<int>(qGreen(f.colour) * shade),
                                    static_cast<int>(qBlue(f.colour) * shade)));
      }
    }
    const std::string path = dir.filePath(QString(f.face) + ".png").toStdString();
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    faces += " --face " + std::string(f.face) + "=" + path;
  }
  // Seen from above and from below: a carton's top and bottom show.
  for (const char* pose : {"--style 0 --rotation 60,20,0", "--style 0 --rotation -60,20,0", "--style 2 --rotation 25,35,0"}) {
    SCOPED_TRACE(pose);
    const std::string shot = " --look studio " + std::string(pose) + " --fit 5 --size 480x360";
    const QImage given = drawn(shot + faces + " --template " + dir.filePath("t.pdf").toStdString(), dir, "given.png");
    const CliRun poppler = runProgram("pdftoppm", "-r 100 -png -singlefile " + dir.filePath("t.pdf").toStdString() + " " +
                                                      dir.filePath("cover").toStdString());
    ASSERT_EQ(poppler.status, 0) << poppler.output;
    const QImage cut = drawn(shot + " --wrap " + dir.filePath("cover.png").toStdString(), dir, "cut.png");
    ASSERT_EQ(given.size(), cut.size());
    double difference = 0;
    int far = 0;
    for (int y = 0; y < given.height(); ++y) {
      for (int x = 0; x < given.width(); ++x) {
        const QRgb a = given.pixel(x, y), b = cut.pixel(x, y);
        const int d[3] = {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))};
        difference += d[0] + d[1] + d[2];
        far += *std::max_element(d, d + 3) > 30;
      }
    }
    EXPECT_LT(difference / (3.0 * given.width() * given.height()), 2.0) << "levels apart on average";
    EXPECT_LT(far, given.width() * given.height() / 100) << "pixels far apart (a face turned?)";
  }
  const CliRun wrong = run("--style 2 --wrap " + dir.filePath("front.png").toStdString() + " -o " + dir.filePath("w.png").toStdString());
  EXPECT_NE(wrong.status, 0);
  EXPECT_NE(wrong.output.find("64 x 64 pixels"), std::string::npos) << wrong.output;
  // The DVD's wrap with its bleed is 279 x 189 mm: 64 pixels wide, 43 high.
  EXPECT_NE(wrong.output.find("it should be 43 high"), std::string::npos) << wrong.output;
}

// A cover is taken within 1 % of its template's proportions: the default
// box's carton with its bleed is 485.9 x 351.2 mm, so at 540 pixels wide
// 390 high (0.1 % off) and 392 (0.6 %) are taken, 396 (1.5 %) and 409 (4.9 %)
// refused, each refusal naming the 390 it should be.
TEST(PrintTemplates, ACoverIsTakenWithinOnePercentOfItsProportions) {
  QTemporaryDir dir;
  for (const int high : {390, 392, 396, 409}) {
    SCOPED_TRACE(high);
    QImage cover(540, high, QImage::Format_RGB32);
    cover.fill(QColor(40, 90, 160));
    const QString file = dir.filePath(QString("cover%1.png").arg(high));
    ASSERT_TRUE(cover.save(file));
    const CliRun result = run("--wrap " + file.toStdString() + " --size 32x24 -o " + dir.filePath("out.png").toStdString());
    EXPECT_EQ(result.status == 0, high <= 392) << result.output;
    if (high > 392) {
      EXPECT_NE(result.output.find("it should be 390 high"), std::string::npos) << result.output;
    }
  }
}

// A drawn cover is drawn no larger than a face may be: a 600 mm mug's wrap
// (1891 x 591 mm with its bleed, 22334 x 6980 at 300 dots an inch, more
// than 600 MB of pixels) is cut into its face within 1.5 GB of address
// space, and the mug shows it.
TEST(PrintTemplates, AHugeDrawnCoverIsCutWithinTheFacesLimits) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath("mug.pdf");
  {
    QPdfWriter writer(pdf);
    writer.setPageSize(QPageSize(QSizeF(1891.0, 591.0), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), QColor(200, 30, 30));
  }
  const std::string out = dir.filePath("mug.png").toStdString();
  const CliRun cut = runProgram("prlimit --as=1500000000 " + std::string(KESTROVA_RENDER),
                                "--product mug --dimensions 600x600x600 --look studio --wrap " + pdf.toStdString() +
                                    " --size 160x120 -o " + out);
  ASSERT_EQ(cut.status, 0) << cut.output;
  const QImage mug(QString::fromStdString(out));
  int red = 0;
  for (int y = 0; y < mug.height(); ++y) {
    for (int x = 0; x < mug.width(); ++x) red += qRed(mug.pixel(x, y)) > 120 && qGreen(mug.pixel(x, y)) < 80;
  }
  EXPECT_GT(red, 500) << "the wrap on the mug";
}

// A template's SVG drawn by Chromium: each picture fills its panel the
// right way up, and past the trim the bleed continues it mirrored.
TEST(PrintTemplates, ChromiumDrawsAnSvgTemplatesPicturesUprightOnTheirPanels) {
  KESTROVA_NEEDS_TOOLS("node", "puppeteer-core", "chromium");
  QTemporaryDir dir;
  QImage front(40, 40, QImage::Format_RGB32);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) front.setPixel(x, y, y < 20 ? qRgb(220, 20, 20) : qRgb(20, 20, 220));
  }
  ASSERT_TRUE(front.save(dir.filePath("front.png")));
  const std::string svg = dir.filePath("dvd.svg").toStdString();
  ASSERT_EQ(run("--style 2 --face front=" + dir.filePath("front.png").toStdString() + " --template " + svg).status, 0);
  // 279 x 189 mm with the bleed, at the browser's 96 pixels an inch.
  const double perMm = 96 / 25.4;
  const CliRun shot = nodeScript("svg_shot.mjs", svg + " " + dir.filePath("dvd.png").toStdString() + " 1060 720 2");
  ASSERT_EQ(shot.status, 0) << shot.output;
  const QImage image(dir.filePath("dvd.png"));
  ASSERT_FALSE(image.isNull());
  auto at = [&](double x, double y) {  // the layout's millimetres, y up, the bleed 3 mm
    return image.pixel(static_cast<int>((x + 3) * perMm * 2), static_cast<int>((183 + 3 - y) * perMm * 2));
  };
  auto red = [](QRgb p) { return qRed(p) > 150 && qBlue(p) < 100; };
  auto blue = [](QRgb p) { return qBlue(p) > 150 && qRed(p) < 100; };
  const double middle = 129.5 + 14 + 129.5 / 2;
  EXPECT_TRUE(red(at(middle, 183 * 0.75))) << "the front's upper half";
  EXPECT_TRUE(blue(at(middle, 183 * 0.25))) << "the front's lower half";
  EXPECT_TRUE(red(at(middle, 183 + 2))) << "the bleed above, mirrored";
  EXPECT_TRUE(blue(at(middle, -2))) << "the bleed below, mirrored";
}
