#include <gtest/gtest.h>

#include "db/core/ABSCipher.h"
#include "db/core/ABSStringFormats.h"
#include "host/LibTextCipher.h"

using namespace qd4;

TEST(LibTextCipher, KnownTextsAndRoundTrips) {
  TStreamKey k = StreamKeyFromHex("000102030405060708090a0b0c0d0e0f");
  // Checked against openssl enc -aes-128-ecb -nopad over the text closed by its count byte.
  EXPECT_EQ(EncipherLibText(u"SYSDBA", k), u"MeR3gammsc42LmGEB1Sdkg==");
  EXPECT_EQ(EncipherLibText(U8("Пароль"), k), u"0R/c1dV21eCtQCmVycCasQ==");
  EXPECT_EQ(DecipherLibText(u"0R/c1dV21eCtQCmVycCasQ==", k), U8("Пароль"));
  for (const UnicodeString& t :
       {UnicodeString(), UnicodeString(u"0123456789abcdef"), U8("длинный пароль пользователя")})
    EXPECT_EQ(DecipherLibText(EncipherLibText(t, k), k), t);
  EXPECT_EQ(EncipherLibText(u"0123456789abcdef", k).size(), 44u);  // two blocks
  EXPECT_THROW(DecipherLibText(u"", k), ECipherException);
  EXPECT_THROW(DecipherLibText(u"Zm9v", k), ECipherException);  // three bytes
}
