// The client's side of a server request: the process-wide values that every
// request header carries, the header itself, and packing a stream in place
// (the layout lives in RequestEnvelope.h); the local runner, which runs an
// algorithm's precompiled module in this process instead of the server,
// logging its failures to "server.log"; and the exchange of client datasets
// with algorithms (their binary data packet as the parameter stream and the
// answer) and with BLOB fields.
#pragma once

#include <cstdint>

#include "host/RequestEnvelope.h"
#include "platform/classes/Streams.h"
#include "platform/rtl/UString.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TClientDataSet;
class TDataSet;

// Set once by the script host module at start-up (Client_SID later by
// scripts); read on the main thread by every request.
extern UnicodeString Client_HID;  // at most 19 characters
extern int32_t Client_CID;
extern int32_t Client_SID;
extern TStreamKey StreamKey;

// A stable machine identifier of 19 characters that does not reveal the
// machine id: hexadecimal digits of a keyed RIPEMD-128 digest of
// /etc/machine-id (the host name where there is none).
UnicodeString MachineClientHID();

// The header for algorithm Aid from the values above (49 characters, more
// when a value is longer than its field).
UnicodeString MakeClientHeader(int32_t Aid);

// Packs (Pack true) or unpacks the whole stream in place: rewound first, its
// content replaced, the position left at the end.  Unpacking raises what
// UnpackBytes raises and then leaves the stream as it was.
void PackStream(TStream& Stream, bool Pack, const TStreamKey& Key = StreamKey);

class TDesignData;

// "server.log" in the program's folder, or in the user's state folder when
// the program's folder is not writable (HostSettings.h).
UnicodeString LogFileName();

// Runs algorithm AAId in-process: the module DDForm (kept loaded), or the one
// stored for it (loaded through MainDM and released after the call).  The
// module's code script gets the stream, the command and the client values,
// and its main block runs; the answer is what it leaves in AStream.  False
// when there is no module or the run failed: the failure is in ErrorMsg and
// in the log, and no box is shown.
bool Get_Data(const UnicodeString& AClient_HID, int32_t AClient_CID, int32_t AClient_SID, TDesignData* DDForm,
              UnicodeString& ErrorMsg, TStream* AStream, const UnicodeString& ACommand, int32_t AAId);

// ---- client datasets and algorithms ----
// Aid, ACommand, DDForm and Is_Local are those of TMainDM::Get_Data_Remote
// (MainDM must exist for the calls).  A field list (AFields) is items
// separated by ";", each "name,type[,size]": type I a 32-bit integer, C a
// string of the size given (required, decimal), B a BLOB, L a Boolean, D a
// date and time, F a double; name and type are trimmed, the type taken
// upper-cased.  A trailing ";" makes an empty last item.

// Sends ACDS's packet (nothing when it is closed; an open one is closed after
// saving) and loads the answer into it when the answer is not empty (a
// refused call leaves it closed).  The call's result.
bool Send_Data_CDS(int32_t Aid, const UnicodeString& ACommand, TClientDataSet* ACDS, TDesignData* DDForm,
                   bool Is_Local);
// Closes ACDS, then Send_Data_CDS: nothing is sent.
bool Get_Data_CDS(int32_t Aid, const UnicodeString& ACommand, TClientDataSet* ACDS, TDesignData* DDForm, bool Is_Local);
// ACDS defined from AFields; with a non-empty list one record of Values
// (a variant array, or Null for a record of Nulls), then Send_Data_CDS.  A
// field list that Init_Data_CDS refuses sends nothing and gives false.
bool Get_Data_WP(int32_t Aid, const UnicodeString& ACommand, TClientDataSet* ACDS, TDesignData* DDForm, bool Is_Local,
                 const Variant& Values, const UnicodeString& AFields);
// Get_Data_WP into ACDS; when it gives true, the fields of ACDS's current
// record go into RData's current record by name, RData left in edit state
// (put into it unless already editing or modified), not posted.
bool Refr_Data_WP(int32_t Aid, const UnicodeString& ACommand, TClientDataSet* ACDS, TDesignData* DDForm, bool Is_Local,
                  const Variant& Values, const UnicodeString& AFields, TDataSet* RData);
// Closes ACDS and clears its fields and definitions; an empty list leaves it
// so (true).  Otherwise the definitions of the list, and ACDS created empty
// and open.  An unknown or empty type letter shows the box "Не указан тип
// данных " + the field's name (error icon, no caption) and gives false with
// the dataset closed; a size that is not a number raises EConvertError.
bool Init_Data_CDS(TClientDataSet* ACDS, const UnicodeString& AFields);
// Appends one record: field i takes value i of Values (a variant array;
// fields beyond it, or all with Null, stay unset), then posts.  A BLOB
// field (not a memo) takes a wide OLE string (varOleStr) as its text;
// anything else is an object: a script object, or its handle as a number
// (0 leaves the field unset): a stream (rewound and loaded), a client
// dataset (opened when closed, its packet saved), a BLOB field (its
// content), a string list (its text) or another field (its text).  A value
// that is neither raises EInvalidCast naming the field; a handle that is
// not live raises as ObjectFromHandle does.
void Add_Data_CDS(TDataSet* ACDS, const Variant& Values);
// ACDS loaded from the packet in BLOB field BlobName of BCDS (a missing
// field raises "Field '…' not found").
void Read_Blob_CDS(const UnicodeString& BlobName, TDataSet* BCDS, TClientDataSet* ACDS);
// ACDS (opened when closed) saved into BLOB field BlobName of BCDS, which
// must be in edit or insert state; ACDS is closed afterwards.
void Save_Blob_CDS(const UnicodeString& BlobName, TDataSet* BCDS, TClientDataSet* ACDS);

// Calls the module's release function (FuncDestroy) with the module, logging
// its failure, then frees the module; nothing for nil.
void CloseDesignData(TDesignData* DForm);

}  // namespace qd4
