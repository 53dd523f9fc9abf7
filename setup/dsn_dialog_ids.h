// Resource and control ids of the data source configuration dialog, shared
// by the resource script and the dialog procedure.
#pragma once

#define IDD_DSN_CONFIGURATION 105

#define IDC_DSN_NAME 400
#define IDC_DSN_NAME_LABEL 401
#define IDC_DATABASE 402
#define IDC_DATABASE_LABEL 403
// The description has no control of its own; see DsnDialogProc.
#define IDC_DESCRIPTION 404
#define IDC_TIMEOUT 405
#define IDC_TIMEOUT_LABEL 406
#define IDC_BROWSE 407
#define IDC_STEP_API 408
#define IDC_NO_WCHAR 409
#define IDC_SYNC_PRAGMA 410
#define IDC_SYNC_PRAGMA_LABEL 411
#define IDC_NO_TXN 412
#define IDC_LONG_NAMES 413
#define IDC_NO_CREAT 414
#define IDC_SHORT_NAMES 415
#define IDC_LOAD_EXT 416
#define IDC_LOAD_EXT_LABEL 417
