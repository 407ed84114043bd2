#include <retrieval/errors.h>

CQVError::~CQVError() = default;
CQVErrorReporter::~CQVErrorReporter() = default;
CQVPNotifyError::~CQVPNotifyError() = default;
