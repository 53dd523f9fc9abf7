// The constants of the extension interface (LumetraOdbcExt.idl), shared by
// the driver, our server and the test double.  The values travel on the
// wire: none may change once a server speaks it.
#pragma once

// RpcExtNegotiate: the version both sides speak, and what each offers.
const long ExtensionVersion = 1;
const long ExtFeatureFetch = 0x1;      // RpcExtFetch
const long ExtFeatureGetValues = 0x2;  // RpcExtGetValue and RpcExtGetDescRec
const long ExtFeatureWholeNames = 0x4;  // RpcExtSpecialColumns
const long ExtFeatureWholeValues = 0x8;  // RpcExtSetDescRec and RpcExtSetEnvAttr
const long ExtFeatureParameters = 0x10;  // RpcExtExecute, RpcExtParamData, RpcExtPutData, RpcExtNumParams, RpcExtDescribeParam
const long ExtFeatureOutputShapes = 0x20;  // RpcExtGetInfo, RpcExtDescribeCol
const long ExtFeatureRowsets = 0x40;  // RpcExtBindCol, RpcExtFetchRowset, RpcExtGetData
const long ExtFeatureCursorNames = 0x100;  // RpcExtSetCursorName
const long ExtFeatureColumnAttributes = 0x200;  // RpcExtColAttribute
const long ExtFeatureDataWithFetch = 0x400;  // RpcExtFetchWithData, RpcExtCatchUpData
// RpcExtFetchRowset binds exactly the columns it is given and unbinds any
// other, so that SQLBindCol may wait for the next fetch.
const long ExtFeatureBindsWithFetch = 0x800;
// RpcExtExecuteWithColumns: an execute that makes the frees kept before it
// and counts its result's columns.
const long ExtFeatureExecuteWithColumns = 0x1000;
const long ExtFeatureCatalog = 0x2000;  // RpcExtCatalog
const long ExtFeatureNativeSql = 0x4000;  // RpcExtNativeSql
const long ExtFeaturePositioned = 0x8000;  // RpcExtSetPos, RpcExtSetRowOperations
const long ExtFeatureBrowseConnect = 0x10000;  // RpcExtBrowseConnect
// RpcExtOpenChannel: the shared-memory channel (transport/channel.h).
const long ExtFeatureChannel = 0x20000;
const long ExtFeaturesOffered = ExtFeatureFetch | ExtFeatureGetValues | ExtFeatureWholeNames | ExtFeatureWholeValues |
                                ExtFeatureParameters | ExtFeatureOutputShapes | ExtFeatureRowsets |
                                ExtFeatureCursorNames | ExtFeatureColumnAttributes | ExtFeatureDataWithFetch |
                                ExtFeatureBindsWithFetch | ExtFeatureExecuteWithColumns |
                                ExtFeatureCatalog | ExtFeatureNativeSql | ExtFeaturePositioned |
                                ExtFeatureBrowseConnect | ExtFeatureChannel;

// RpcExtSetDescRec's Given: which of the deferred pointers the application gave.
const short ExtGivenData = 0x1;
const short ExtGivenStringLength = 0x2;
const short ExtGivenIndicator = 0x4;

// The most bytes of one value set through the extension.
const long ExtValueLimit = 1024L * 1024;

// RpcExtFetch's FetchMode: which function the hosted driver is called with.
const short ExtFetchByFetch = 0;        // SQLFetch
const short ExtFetchByFetchScroll = 1;  // SQLFetchScroll(FetchOrientation, FetchOffset)

// RpcExtGetValue's ValueKind: the hosted function whose output comes back.
const short ExtValueConnectAttr = 1;  // SQLGetConnectAttrW(Handle, Identifier, Value, BufferLength, Length)
const short ExtValueStmtAttr = 2;     // SQLGetStmtAttrW(Handle, Identifier, Value, BufferLength, Length)
const short ExtValueCursorName = 3;   // SQLGetCursorNameW(Handle, Value, BufferLength / 2, Length)
const short ExtValueDescField = 4;    // SQLGetDescFieldW(Handle, Record, Identifier, Value, BufferLength, Length)
const short ExtValueFunctions = 5;    // SQLGetFunctions(Handle, Identifier, Value)

// The most bytes of parameter values one execute may carry (and of its
// reply), and the most bytes of one SQLPutData piece.
const long ExtParameterValuesLimit = 64L * 1024 * 1024;

// A parameter status or processed count the hosted driver did not write:
// the driver then leaves the application's variable alone.
const short ExtStatusUnset = -1;

// The largest reply a fetch may ask for: a rowset that needs more is refused
// before any call, rather than cut.
const long ExtFetchReplyLimit = 64L * 1024 * 1024;

// RpcExtGetInfo's and RpcExtDescribeCol's Given and Written: which outputs
// the application gave, and which of them the hosted driver wrote.
const short ExtGivenValue = 0x1;   // InfoValue
const short ExtGivenLength = 0x2;  // StringLength
const short ExtGivenName = 0x1;    // SQLDescribeColW's outputs, in order
const short ExtGivenNameLength = 0x2;
const short ExtGivenDataType = 0x4;
const short ExtGivenColumnSize = 0x8;
const short ExtGivenDecimalDigits = 0x10;
const short ExtGivenNullable = 0x20;
// RpcExtColAttribute's: CharacterAttribute is ExtGivenValue, StringLength
// ExtGivenLength.
const short ExtGivenNumber = 0x4;  // NumericAttribute

// What fills an output before the hosted driver's call, on both sides: the
// bytes after the last one the hosted driver changed are not sent, and the
// driver's copy of the reply starts out the same.  A text ends with a zero
// terminator, so its last byte is never this one.
const unsigned char ExtUnwrittenByte = 0xA5;

// A 32-bit indicator the hosted driver did not write: what fills one
// before its call (ExtUnwrittenByte four times), which is none of ODBC's
// lengths or indicators.
const long ExtUnwrittenIndicator = static_cast<long>(0xA5A5A5A5UL);

// A 16-bit length the hosted driver did not write, which our server
// returns for it (no ODBC length is so negative); a server of the first
// interface that is not ours returns what it returns, never this.
const short ExtUnwrittenShort = -32767;

// The most rows one rowset may have: a row's reply is at least one
// indicator and a count, and the reply has its limit.
const long ExtRowArrayLimit = ExtFetchReplyLimit / 8;

// RpcExtParamData's and RpcExtParamDataWithOutputs' ParameterIndex when the
// hosted driver's token was null: the application's is then null too.
const long ExtNullToken = -2;

// RpcExtFetchWithData: the most SQLGetData calls a row's pattern may hold,
// and the bytes of each answer ahead of its value (its 32-bit result,
// indicator and count of value bytes); each answer ends 4-aligned.
const long ExtDataCallLimit = 256;
const long ExtDataAnswerHeader = 12;
// The bytes of one answer holding valueBytes bytes of value.
inline long ExtDataAnswerBytes(long valueBytes) { return ExtDataAnswerHeader + ((valueBytes + 3) & ~3L); }
// RpcExtCatchUpData's NextColumn when the next call is no SQLGetData.
const long ExtCatchUpOtherCall = -1;

// RpcExtExecuteWithColumns' Before: the frees made ahead of the execute.
const short ExtBeforeClose = 0x1;   // SQLFreeStmt(SQL_CLOSE)
const short ExtBeforeUnbind = 0x2;  // SQLFreeStmt(SQL_UNBIND)

// RpcExtCatalog: the most names a catalog function takes.
const int ExtCatalogNames = 6;
