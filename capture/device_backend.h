#pragma once

namespace lensmoor {

// Makes the device backend the program's choice (a virtual catalog when one
// is named, the machine's cameras and microphones otherwise). The choice is
// made on the first discovery; a catalog that cannot be used ends the process
// there with its one error line and status 1. Main thread, before anything
// discovers a device.
void useChosenDeviceBackend();

}  // namespace lensmoor
