// A complete host: writes two seconds of moving stripes to minimal.hevc.
#include <qxhevc/encoder.h>

#include <cstdint>
#include <fstream>
#include <vector>

static int save(void* file, const std::uint8_t* bytes, std::uint32_t size, std::int64_t, int) {
  static_cast<std::ofstream*>(file)->write(reinterpret_cast<const char*>(bytes), size);
  return 0;
}

int main() {
  std::ofstream file("minimal.hevc", std::ios::binary);
  IMPEGVideoEncoder* encoder = CreateQXHEVCEncoder();
  encoder->SetResolution(640, 360);
  encoder->SetFrameRate(25);
  encoder->SetLevelTier(qxhevc::level_tier::kAutomaticLevel | qxhevc::level_tier::kMainTier);
  encoder->SetOutputCallback(&file, save);  // runs on the encoder's output thread

  int width = 0;
  int height = 0;
  encoder->GetAlignedSize(&width, &height);                        // 640 x 384
  std::vector<std::uint8_t> picture(width * height * 3 / 2, 128);  // Y, then Cb, then Cr

  bool ok = encoder->Start() == qxhevc::status::kOk;
  for (int n = 0; ok && n < 50; ++n) {
    for (int i = 0; i < width * height; ++i) picture[i] = 16 + (i % width + i / width + 4 * n) % 220;
    ok = encoder->EncodeFrame(picture.data(), nullptr, nullptr, /*timestamp=*/n, 0, 0) == qxhevc::status::kOk;
  }
  encoder->Flush();  // returns when every picture has been saved
  encoder->Destroy(qxhevc::kFreeObject);
  return ok && file.flush() ? 0 : 1;
}
