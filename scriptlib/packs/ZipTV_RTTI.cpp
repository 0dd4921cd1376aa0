/*
 * Exposes the archive components and their streams to scripts. The tables pair Pascal declarations
 * with lambdas or functions that unpack the call's arguments, call the C++ object and wrap its
 * result in a Variant. The module constructor feeds those tables to the script engine, while
 * RegisterZipTVClasses separately registers the concrete components. Events travel the other way:
 * the functions at the end pass C++ event arguments to the script handler and copy any var
 * parameters back afterwards.
 */
#include "scriptlib/packs/ZipTV_RTTI.h"

#include "platform/rtl/CodePage.h"
#include "scriptlib/packs/ZipTV.h"
#include "scriptlib/standard/fs_idecls.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4 {

namespace {

using namespace fsdecl;

// Reads a handler parameter's current value, so it gives a var parameter's result only after
// InvokeHandler has returned. Index 0 is Sender.
Variant Param(TfsCustomEvent& e, int i) { return e.Handler->GetParam(i)->Value(); }

// Argument indexes follow the order in the kFunctions signature: 0 and 1 are the streams, 2 is
// InSize and 3 is level. Changing that signature means changing these indexes too.
Variant Compress(TCall c) {
  TStream& in = fsArgRef<TStream>(c, 0);
  TStream& out = fsArgRef<TStream>(c, 1);
  return Variant(int64_t(DeflateStream(in, out, fsInt64(c, 2), fsInt(c, 3))));
}

Variant Decompress(TCall c) {
  TStream& in = fsArgRef<TStream>(c, 0);
  TStream& out = fsArgRef<TStream>(c, 1);
  return Variant(int64_t(InflateStream(in, out)));
}

const TfsMethodEntry kFunctions[] = {
    {u"function ztvCompress_StreamToStream(InStream, OutStream: TStream32; InSize: Integer; level: Integer): Integer",
     Compress, u"Zip"},
    {u"function ztvDecompress_StreamToStream(InStream, OutStream: TStream32; InBytes: Integer): Integer", Decompress,
     u"Zip"},
};

const TfsMemberDecl kMemoryStream[] = {
    fsMethod(u"procedure LoadFromStream(Stream: TStream32)",
             [](TSelf i, TCall c) {
               fsSelf<TMemoryStream32>(i).LoadFromStream(fsArgRef<TStream>(c, 0));
               // A procedure has no result, but the callback must still return a Variant.
               return kNone;
             }),
};

const TfsMemberDecl kZipCommon[] = {
    fsEvent(u"OnError", fsEventClass<TfsZipErrorEvent>()),
    fsEvent(u"OnGetPassword", fsEventClass<TfsZipGetPasswordEvent>()),
    fsEvent(u"OnProgress", fsEventClass<TfsZipOnProgressEvent>()),
    fsEvent(u"OnInsertDisk", fsEventClass<TfsOnInsertDisk>()),
};

// Compress is pure virtual in TCompressClass, so this one entry runs the override of whichever
// descendant the script holds.
const TfsMemberDecl kCompress[] = {
    fsMethod(u"function Compress: Integer",
             [](TSelf i, TCall) { return Variant(fsSelf<TCompressClass>(i).Compress()); }),
};

const TfsMemberDecl kDecompress[] = {
    fsMethod(u"function Extract: Integer",
             [](TSelf i, TCall) { return Variant(fsSelf<TDecompressClass>(i).Extract()); }),
    fsMethod(u"function ExtractStreamToDisk(Source: TStream): Integer",
             [](TSelf i, TCall c) {
               return Variant(fsSelf<TDecompressClass>(i).ExtractStreamToDisk(fsArgRef<TStream>(c, 0)));
             }),
};

const TfsMemberDecl kZipTV[] = {
    fsMethod(u"procedure FilesInArchive(ts: TStrings)",
             [](TSelf i, TCall c) {
               fsSelf<TZipTV>(i).FilesInArchive(fsArgRef<TStrings>(c, 0));
               return kNone;
             }),
    fsMethod(u"function GetFileUnpackedSize(FileName: String): Double",
             [](TSelf i, TCall c) { return Variant(double(fsSelf<TZipTV>(i).GetFileUnpackedSize(fsStr(c, 0)))); }),
};

// Each row gives a class, its script parent's name and its own members. Parents stand above their
// descendants, with TStream32 added before the table is walked; put a new class below its parent.
const TfsClassDecl kStreamClasses[] = {
    {&TCustomMemoryStream32::StaticClass, u"TStream32", {}},
    {&TMemoryStream32::StaticClass, u"TCustomMemoryStream32", kMemoryStream},
    {&TRegisterZipTV::StaticClass, u"TComponent", {}},
    {&TZipCommon::StaticClass, u"TRegisterZipTV", kZipCommon},
    {&TCompressClass::StaticClass, u"TZipCommon", kCompress},
    {&TCompBase::StaticClass, u"TCompressClass", {}},
    {&TZipBase::StaticClass, u"TCompBase", {}},
    {&TZip::StaticClass, u"TZipBase", {}},
    {&TDecompressClass::StaticClass, u"TZipCommon", kDecompress},
    {&TUnBase::StaticClass, u"TDecompressClass", {}},
    {&TUnZip::StaticClass, u"TUnBASE", {}},
    {&TUnRar::StaticClass, u"TUnBASE", {}},
    {&TUnSevenZip::StaticClass, u"TUnBASE", {}},
    {&TZipTV::StaticClass, u"TZipCommon", kZipTV},
};

}  // namespace

// Only the concrete components are listed; their intermediate bases and the stream classes are
// left out.
void RegisterZipTVClasses() {
  RegisterClasses({TZip::StaticClass(), TUnZip::StaticClass(), TUnRar::StaticClass(), TUnSevenZip::StaticClass(),
                   TZipTV::StaticClass()});
}

TZipTVRTTIFunctions::TZipTVRTTIFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  AScript->AddClass(TStream32::StaticClass(), u"TStream");
  AScript->AddMethods(kFunctions);
  for (const TfsClassDecl& c : kStreamClasses) fsAddClass(AScript, c);
}

void fsZipErrorEvent(TfsCustomEvent& e, TObject* Sender, const UnicodeString& FileName,
                     const UnicodeString& ExtendedMsg, const UnicodeString& VolumeID, int32_t ECode) {
  e.InvokeHandler({Obj(Sender), Variant(FileName), Variant(ExtendedMsg), Variant(VolumeID), Variant(ECode)});
}

// Password and TryAgain go in with the caller's values, so a handler that leaves them alone
// changes nothing. Sender is 0 and FileName 1, hence the reads at 2 and 3.
void fsZipGetPasswordEvent(TfsCustomEvent& e, TObject* Sender, const UnicodeString& FileName, UnicodeString& Password,
                           bool& TryAgain) {
  e.InvokeHandler({Obj(Sender), Variant(FileName), Variant(Password), Variant(TryAgain)});
  Password = VarToStr(Param(e, 2));
  TryAgain = Param(e, 3).AsBoolean();
}

// The percentages are widened from bytes to int32_t so that they reach the script as integers.
// Nothing is read back.
void fsZipOnProgressEvent(TfsCustomEvent& e, TObject* Sender, uint8_t ByFile, uint8_t ByArchive) {
  e.InvokeHandler({Obj(Sender), Variant(int32_t(ByFile)), Variant(int32_t(ByArchive))});
}

void fsOnInsertDisk(TfsCustomEvent& e, TObject* Sender, const AnsiString& VolumeName, bool& Cancel) {
  e.InvokeHandler({Obj(Sender), Variant(AnsiToUnicode(VolumeName)), Variant(Cancel)});
  // Cancel is the third argument, so its index is 2; without this copy the handler's answer would
  // never reach the caller.
  Cancel = Param(e, 2).AsBoolean();
}

}  // namespace qd4
