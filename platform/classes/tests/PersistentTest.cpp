/*
 * Checks copying between persistent objects from both ends. Assign first lets the destination try;
 * if it does not know the source's class, the inherited version asks the source through AssignTo,
 * and if that fails too, an error naming both classes is raised.
 */
#include <gtest/gtest.h>

#include "platform/classes/Persistent.h"

using namespace qd4;

namespace {

class TPoint : public TPersistent {
  QD4_DECLARE_CLASS(TPoint, TPersistent)
 public:
  int X = 0, Y = 0;
  void Assign(const TPersistent* Source) override {
    if (auto* p = dynamic_cast<const TPoint*>(Source)) {
      X = p->X;
      Y = p->Y;
      return;
    }
    // Must be called for unknown sources: it leads to the source's AssignTo and, in the end, to
    // the error.
    inherited::Assign(Source);
  }
};

// Knows how to fill a TPoint, which does not know it: the AssignTo path.
class TPair : public TPersistent {
  QD4_DECLARE_CLASS(TPair, TPersistent)
 public:
  int A = 0, B = 0;
  void AssignTo(TPersistent* Dest) const override {
    if (auto* p = dynamic_cast<TPoint*>(Dest)) {
      p->X = A;
      p->Y = B;
      return;
    }
    inherited::AssignTo(Dest);
  }
};

QD4_IMPLEMENT_CLASS(TPoint, TPersistent) {}
QD4_IMPLEMENT_CLASS(TPair, TPersistent) {}

}  // namespace

TEST(Persistent, AssignKnownClasses) {
  TPoint a, b;
  a.X = 3;
  a.Y = 4;
  b.Assign(&a);
  EXPECT_EQ(b.X, 3);
  EXPECT_EQ(b.Y, 4);
  TPair pair;
  pair.A = 7;
  pair.B = 8;
  // TPoint's cast fails here, so the values 7 and 8 arrive through TPair::AssignTo.
  b.Assign(&pair);
  EXPECT_EQ(b.X, 7);
  EXPECT_EQ(b.Y, 8);
}

TEST(Persistent, AssignErrors) {
  TPoint point;
  TPair pair;
  TPersistent plain;
  struct {
    TPersistent* dest;
    const TPersistent* src;
    const char* message;
  } cases[] = {
      {&point, nullptr, "Cannot assign a nil to a TPoint"},
      {&pair, &point, "Cannot assign a TPoint to a TPair"},
      {&plain, &pair, "Cannot assign a TPair to a TPersistent"},
      {&plain, &plain, "Cannot assign a TPersistent to a TPersistent"},
  };
  for (auto& c : cases) {
    try {
      c.dest->Assign(c.src);
      ADD_FAILURE() << c.message;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}
