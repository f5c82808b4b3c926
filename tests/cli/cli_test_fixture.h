/*
 * Lets a test run the command-line program and hand it files with known content. Run starts the
 * binary with its two output streams redirected into files in the test's folder, waits for it to
 * end and returns what those files hold. WriteSample and WriteDrawing fill an event packet with a
 * fixed drawing; WriteFile stores the packet's bytes and returns a path that can go straight into
 * the arguments of Run. Starting a process depends on cli_, which is read from the environment and
 * checked in SetUp before the test body runs.
 */
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brush/stroke.h"
#include "document/blend_mode.h"
#include "events/event_packet.h"
#include "temp_folder.h"

extern char** environ;

namespace quillora::test {

// A file that cannot be opened gives an empty string, not an error, so a caller may poll for a
// file that does not exist yet.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RunResult {
  // Stays -1 when the program could not be started, and is also -1 when a signal ended it.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the real quillora-cli (QUILLORA_CLI) in a fresh folder per test.
class CliTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so Run is not reached with an empty
  // program path.
  void SetUp() override {
    ASSERT_FALSE(cli_.empty()) << "QUILLORA_CLI must name the quillora-cli binary (ctest sets it)";
  }

  std::string PathOf(const std::string& name) const { return folder_ / name; }

  static std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  RunResult Run(const std::vector<std::string>& args) const {
    // The names are fixed, so a second Run in the same test overwrites these files; the earlier
    // RunResult keeps its own copies of the text.
    const std::string outPath = PathOf("stdout.txt"), errPath = PathOf("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {cli_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, so all must not change or go away before
    // posix_spawn returns.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult r;
    const int spawned = posix_spawn(&pid, cli_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << cli_;
      return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
  }

  std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  std::string WriteFile(const std::string& name, const TEventPacket& p) const {
    const uint8_t* data = p.Memory().Memory();
    return WriteBytes(name, std::vector<uint8_t>(data, data + p.Memory().Size()));
  }

  // 640 x 480; paper colour; a three-point stroke; a stroke without points;
  // a line; a new layer; the end: 6 + 5 + 45 + 27 + 29 + 3 + 2 = 117 bytes.
  static void WriteSample(TEventPacket& p) {
    TStroke b;
    b.SetWidth(1.5f);
    b.SetMin(75);
    p.WriteNewCanvas(640, 480);
    p.WritePaperColor(0xFFFFFF);
    p.WriteStrokeBegin(b, 10, 10, 0);
    for (int i = 0; i < 3; ++i) p.WriteStrokePoint(b, float(11 + i), 10, 0.5f);
    p.WriteStrokeEnd();
    p.WriteStrokeBegin(b, 1, 1, 1);
    p.WriteStrokeEnd();
    p.WriteLine(b, 0, 0, 0, 100, 100);
    p.WriteNewLayer(0);
    p.WriteEnd();
  }

  // A small drawing that exercises every tool and layer mode: 160 x 120,
  // three layers (multiply, add at opacity 200, subtract), fills, a polygon,
  // a cleared rectangle, a line and a stroke of each of the five tools.
  static void WriteDrawing(TEventPacket& p, int32_t width = 160, int32_t height = 120) {
    // Only the canvas takes the given size. The shapes below keep their coordinates for 160 x 120
    // and are not scaled.
    p.WriteNewCanvas(width, height);
    p.WritePaperColor(0xF0E8D8);
    p.WriteFillRect(0, 0, 0, 160, 60, 0x6080C0);
    const TIntPoint hill[] = {{0, 90}, {50, 55}, {110, 70}, {160, 50}, {160, 120}, {0, 120}};
    p.WriteFillPolygon(0, 0x70A050, hill);
    p.WriteClearRect(0, 70, 20, 12, 8);
    auto stroke = [&](uint8_t tool, uint32_t colour, float width, int32_t layer, double y0) {
      TStroke b;
      b.SetBrushTool(tool);
      b.SetColour(colour);
      b.SetWidth(width);
      b.SetMin(40);
      b.SetGamma(1);
      b.SetEffect(30);
      b.SetEnv(20);
      b.SetSpeed(10);
      b.SetIfSize(true);
      b.SetIfTransparency(true);
      b.SetIfEdge(tool == 3);
      b.SetTargetLayer(layer);
      p.WriteStrokeBegin(b, 10, float(y0), 0);
      // x runs from 13 to 130 in steps of 3 while y swings 8 either side of y0. The last argument
      // climbs from 0.3 to 0.9 and drops back whenever i is a multiple of 7.
      for (int i = 1; i <= 40; ++i)
        p.WriteStrokePoint(b, float(10 + i * 3), float(y0 + 8 * std::sin(i * 0.3)), float(0.3 + 0.6 * (i % 7) / 6.0));
      p.WriteStrokeEnd();
    };
    stroke(0, 0x202040, 3, 0, 30);   // pen
    stroke(3, 0, 6, 0, 45);          // eraser
    stroke(2, 0, 5, 0, 60);          // blur
    // Layer 1 has to be written before the strokes that target it, as layer 2 is before its line
    // and rectangle.
    p.WriteNewLayer(bmAdd);
    stroke(1, 0xC08040, 10, 1, 25);  // watercolour
    stroke(4, 0, 6, 1, 28);          // blur2
    p.WriteLayerOpacity(1, 200);
    p.WriteNewLayer(bmSubtract);
    TStroke line;
    line.SetWidth(2);
    line.SetColour(0x404040);
    line.SetTargetLayer(2);
    p.WriteLine(line, 0, 5, 110, 150, 95);
    p.WriteFillRect(2, 100, 80, 30, 20, 0x303030);
    p.WriteEnd();
  }

  static std::string CliFromEnvironment() {
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const char* cli = std::getenv("QUILLORA_CLI");
    return cli != nullptr ? cli : "";
  }

  std::string cli_ = CliFromEnvironment();
  TempFolder folder_;
};

}  // namespace quillora::test
