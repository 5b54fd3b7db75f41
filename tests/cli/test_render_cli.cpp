// kestrova-render as a user runs it: the job, its options, what it reads and what it writes.
#include "tests/cli/cli_helpers.h"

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
