// Portal file transfers (RLY_): files the operator chooses, sent to the controller.
//
// Called by the action executor on the engine thread.
#pragma once

#include <cstdint>

// In server-file mode lets the operator choose a file and uploads it. 1 on success, else 0.
int RLY_UploadChosenFile();
