/*
 * Checks the helpers of unServer.h in the running process: the client identity string, the
 * fixed-width request header and the packing of a stream in place. The header is built from the
 * process-wide Client_ variables, so the test that sets them empties and zeroes them again before
 * it ends.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "db/core/ABSCipher.h"
#include "host/unServer.h"
#include "platform/classes/Streams.h"

using namespace qd4;

TEST(unServer, MachineIdentityIsStableAndHidesTheMachineId) {
  UnicodeString hid = MachineClientHID();
  EXPECT_EQ(hid.size(), 19u);
  for (char16_t c : hid) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << UnicodeToUtf8(hid);
  EXPECT_EQ(MachineClientHID(), hid);
  std::ifstream f("/etc/machine-id");
  std::string id;
  if (f >> id) {
    std::string h = UnicodeToUtf8(hid);
    // The machine id file holds lower-case hex while the HID is upper-case, so without this step
    // the search could not match.
    for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(id.find(h.substr(0, 8)), std::string::npos);
  }
}

TEST(unServer, HeaderFromTheProcessValues) {
  Client_HID = u"PC";
  Client_CID = 12;
  Client_SID = -1;
  EXPECT_EQ(MakeClientHeader(201280), u"                 PC        12        -1    201280");
  Client_HID = UnicodeString(25, u'H');  // never cut
  // The three numbers take ten columns each, hence 30 after the 25 characters of the name.
  EXPECT_EQ(MakeClientHeader(0).size(), 25u + 30u);
  Client_HID.clear();
  Client_CID = Client_SID = 0;
}

TEST(unServer, PackStreamInPlace) {
  TStreamKey key = StreamKeyFromPassPhrase("k");
  TMemoryStream s;
  s.WriteBuffer("stream data", 11);
  PackStream(s, true, key);
  EXPECT_EQ(s.Size() % 16, 0);
  EXPECT_EQ(s.Position(), s.Size());
  PackStream(s, false, key);
  ASSERT_EQ(s.Size(), 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 11), "stream data");
  // A failed unpack leaves the stream as it was.
  EXPECT_THROW(PackStream(s, false, key), ECipherException);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 11), "stream data");
  TMemoryStream empty;
  PackStream(empty, true, key);
  // Empty input still packs to one 16-byte block, and unpacking brings it back to nothing.
  EXPECT_EQ(empty.Size(), 16);
  PackStream(empty, false, key);
  EXPECT_EQ(empty.Size(), 0);
}
