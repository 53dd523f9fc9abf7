// The statement attributes the driver keeps itself: the rowset's, whose
// pointers point into the application (rowset_attributes.h), and, with the
// extension, the parameter set's (carried_parameters.h).  Inline, so that
// the tests that tell the driver's answers from the hosted driver's use the
// same lists.
#pragma once

#include "common/odbc_api.h"

inline bool IsRowsetAttribute(SQLINTEGER attribute) {
    switch (attribute) {
        case SQL_ATTR_ROW_ARRAY_SIZE:
        case SQL_ATTR_ROW_BIND_TYPE:
        case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        case SQL_ATTR_ROWS_FETCHED_PTR:
        case SQL_ATTR_ROW_STATUS_PTR:
            return true;
        default:
            return false;
    }
}

// SQL_ATTR_PARAMSET_SIZE, _PARAM_BIND_TYPE, _PARAM_BIND_OFFSET_PTR,
// _PARAMS_PROCESSED_PTR, _PARAM_STATUS_PTR.
inline bool IsParameterSetAttribute(SQLINTEGER attribute) {
    switch (attribute) {
        case SQL_ATTR_PARAMSET_SIZE:
        case SQL_ATTR_PARAM_BIND_TYPE:
        case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        case SQL_ATTR_PARAMS_PROCESSED_PTR:
        case SQL_ATTR_PARAM_STATUS_PTR:
            return true;
        default:
            return false;
    }
}
