// The consent to a page's clipboard read: one read, only right after the paste keystroke.
#include <gtest/gtest.h>

#include <vector>

#include "shell/clipboard_consent.h"

namespace olto::shell {
namespace {

// The validity length in microseconds, taken from the class itself so the edge cases stay on its
// boundary.
constexpr gint64 kValid = PasteConsent::kValidMicroseconds;

TEST(PasteConsent, OneReadRightAfterThePasteKeystroke) {
  enum class Key { PastePressed, VReleased };
  struct Event {
    Key key;
    gint64 at;
  };
  struct Case {
    const char* name;
    std::vector<Event> keys;
    std::vector<gint64> reads;  // when the page reads
    std::vector<bool> allowed;  // what each read gets
  } cases[] = {
      {"no keystroke", {}, {100}, {false}},
      {"paste then one read", {{Key::PastePressed, 0}}, {100}, {true}},
      {"only the first read", {{Key::PastePressed, 0}}, {100, 200}, {true, false}},
      {"at the end of the validity", {{Key::PastePressed, 0}}, {kValid}, {true}},
      {"too late", {{Key::PastePressed, 0}}, {kValid + 1}, {false}},
      {"counted from the release", {{Key::PastePressed, 0}, {Key::VReleased, 3000}}, {kValid + 3000}, {true}},
      {"a release alone allows nothing", {{Key::VReleased, 0}}, {100}, {false}},
      {"a release after the read allows nothing", {{Key::PastePressed, 0}, {Key::VReleased, 50}}, {100, 300},
       {true, false}},
  };
  // Each case gets a fresh PasteConsent, and all of its key events are applied before any read;
  // for example, a release at 3000 lets a read at kValid + 3000 still pass. The take() results are
  // then collected in order and compared as one vector.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PasteConsent consent;
    for (const auto& event : c.keys) {
      if (event.key == Key::PastePressed) {
        consent.paste_pressed(event.at);
      } else {
        consent.v_released(event.at);
      }
    }
    std::vector<bool> got;
    // take() both answers and consumes: after one granted read, the next read in the same case is
    // refused.
    for (gint64 at : c.reads) got.push_back(consent.take(at));
    EXPECT_EQ(got, c.allowed);
  }
}

}  // namespace
}  // namespace olto::shell
