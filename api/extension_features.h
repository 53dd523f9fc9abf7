// Which path a function takes: one predicate per feature the server's
// extension offers.  Our own server offers them all; a server in the field
// offers none, and every function then keeps to the first interface.
#pragma once

#include "transport/extension.h"
#include "transport/extension_client.h"

// A fetch with its bound columns, or a whole rowset, in one call.
inline bool FetchesInOneCall() { return ServerOffers(ExtFeatureFetch); }
// Attributes, descriptor fields and records, cursor names read back.
inline bool GettersThroughExtension() { return ServerOffers(ExtFeatureGetValues); }
// SQLSpecialColumnsW's names sent whole.
inline bool NamesTravelWhole() { return ServerOffers(ExtFeatureWholeNames); }
// SQLSetDescRec's and driver-defined SQLSetEnvAttr's values sent whole.
inline bool WholeValuesThroughExtension() { return ServerOffers(ExtFeatureWholeValues); }
// Parameters kept by the driver and sent with each execute.
inline bool ParametersTravelWithExecute() { return ServerOffers(ExtFeatureParameters); }
// SQLGetInfoW and SQLDescribeColW with the caller's own outputs: null stays
// null, and only what the hosted driver wrote comes back.
inline bool OutputsKeepTheirShape() { return ServerOffers(ExtFeatureOutputShapes); }
// SQLColAttributeW likewise.
inline bool ColumnAttributesKeepTheirShape() { return ServerOffers(ExtFeatureColumnAttributes); }
// SQLBindCol's columns bound in the hosted driver by the next fetch.
inline bool BindsTravelWithFetch() { return ServerOffers(ExtFeatureRowsets) && ServerOffers(ExtFeatureBindsWithFetch); }
// The catalog functions the first interface has no procedure for.
inline bool CatalogFunctionsThroughExtension() { return ServerOffers(ExtFeatureCatalog); }
// SQLNativeSqlW's translated text brought back.
inline bool NativeSqlThroughExtension() { return ServerOffers(ExtFeatureNativeSql); }
// An execute that makes the frees kept before it and counts its columns.
inline bool ExecuteCountsColumns() { return ParametersTravelWithExecute() && ServerOffers(ExtFeatureExecuteWithColumns); }
// SQLSetPos and SQLBulkOperations on the rowset as the application bound it.
inline bool PositionedThroughExtension() { return ServerOffers(ExtFeatureRowsets) && ServerOffers(ExtFeaturePositioned); }
// SQLBrowseConnectW through the hosted driver.
inline bool BrowseThroughExtension() { return ServerOffers(ExtFeatureBrowseConnect); }
