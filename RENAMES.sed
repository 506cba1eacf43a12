# Settings: the former globals are members of settings::Values, reached
# through settings::Current() (the data module's TVKTModule::Settings).
# Apply with: sed -E -i -f RENAMES.sed FILES (not to devicelink/Settings*.)
s/(^|[^A-Za-z0-9_.>:"])PressureUnits\b([^(A-Za-z0-9_]|$)/\1settings::Current().PressureUnits\2/g
s/(^|[^A-Za-z0-9_.>:"])NormalBatteryCutoff\b([^(A-Za-z0-9_]|$)/\1settings::Current().NormalBatteryCutoff\2/g
s/(^|[^A-Za-z0-9_.>:"])LowBatteryCutoff\b([^(A-Za-z0-9_]|$)/\1settings::Current().LowBatteryCutoff\2/g
s/(^|[^A-Za-z0-9_.>:"])NormalKestromCutoff\b([^(A-Za-z0-9_]|$)/\1settings::Current().NormalKestromCutoff\2/g
s/(^|[^A-Za-z0-9_.>:"])LowKestromCutoff\b([^(A-Za-z0-9_]|$)/\1settings::Current().LowKestromCutoff\2/g
s/(^|[^A-Za-z0-9_.>:"])SavePath\b([^(A-Za-z0-9_]|$)/\1settings::Current().SavePath\2/g
s/(^|[^A-Za-z0-9_.>:"])GraphStatusColor\b([^(A-Za-z0-9_]|$)/\1settings::Current().GraphStatusColor\2/g
s/(^|[^A-Za-z0-9_.>:"])StatusColor\b([^(A-Za-z0-9_]|$)/\1settings::Current().StatusColor\2/g
s/(^|[^A-Za-z0-9_.>:"])MainFormColor\b([^(A-Za-z0-9_]|$)/\1settings::Current().MainFormColor\2/g
s/(^|[^A-Za-z0-9_.>:"])ProgramFormColor\b([^(A-Za-z0-9_]|$)/\1settings::Current().ProgramFormColor\2/g
s/(^|[^A-Za-z0-9_.>:"])MainFormPanelColor\b([^(A-Za-z0-9_]|$)/\1settings::Current().MainFormPanelColor\2/g
s/(^|[^A-Za-z0-9_.>:"])LockedColor\b([^(A-Za-z0-9_]|$)/\1settings::Current().LockedColor\2/g
s/(^|[^A-Za-z0-9_.>:"])TableColor\b([^(A-Za-z0-9_]|$)/\1settings::Current().TableColor\2/g
s/(^|[^A-Za-z0-9_.>:"])AdvancedMode\b([^(A-Za-z0-9_]|$)/\1settings::Current().AdvancedMode\2/g
s/(^|[^A-Za-z0-9_.>:"])JAMemorySize\b([^(A-Za-z0-9_]|$)/\1settings::Current().JAMemorySize\2/g
s/(^|[^A-Za-z0-9_.>:"])EnableUSBErrorReport\b([^(A-Za-z0-9_]|$)/\1settings::Current().EnableUSBErrorReport\2/g
s/(^|[^A-Za-z0-9_.>:"])DLDFileAssociation\b([^(A-Za-z0-9_]|$)/\1settings::Current().DLDFileAssociation\2/g
s/(^|[^A-Za-z0-9_.>:"])UDFileAssociation\b([^(A-Za-z0-9_]|$)/\1settings::Current().UDFileAssociation\2/g
s/(^|[^A-Za-z0-9_.>:"])VN2FileAssociation\b([^(A-Za-z0-9_]|$)/\1settings::Current().VN2FileAssociation\2/g
s/(^|[^A-Za-z0-9_.>:"])OSXFileAssociation\b([^(A-Za-z0-9_]|$)/\1settings::Current().OSXFileAssociation\2/g
s/(^|[^A-Za-z0-9_.>:"])RecordTemperatureDefault\b([^(A-Za-z0-9_]|$)/\1settings::Current().RecordTemperatureDefault\2/g
s/(^|[^A-Za-z0-9_.>:"])TreatAsUSB\b([^(A-Za-z0-9_]|$)/\1settings::Current().TreatAsUSB\2/g
s/(^|[^A-Za-z0-9_.>:"])CreateEndHeader\b([^(A-Za-z0-9_]|$)/\1settings::Current().CreateEndHeader\2/g
s/(^|[^A-Za-z0-9_.>:"])AllowSCADA\b([^(A-Za-z0-9_]|$)/\1settings::Current().AllowSCADA\2/g
s/(^|[^A-Za-z0-9_.>:"])AllowUSBAutoSelect\b([^(A-Za-z0-9_]|$)/\1settings::Current().AllowUSBAutoSelect\2/g
s/(^|[^A-Za-z0-9_.>:"])AllowAutoStatus\b([^(A-Za-z0-9_]|$)/\1settings::Current().AllowAutoStatus\2/g
s/(^|[^A-Za-z0-9_.>:"])NormalBatteryCutoff3V\b([^(A-Za-z0-9_]|$)/\1settings::Current().NormalBatteryCutoff3V\2/g
s/(^|[^A-Za-z0-9_.>:"])LowBatteryCutoff3V\b([^(A-Za-z0-9_]|$)/\1settings::Current().LowBatteryCutoff3V\2/g
s/(^|[^A-Za-z0-9_.>:"])NormalKestromCutoff3V\b([^(A-Za-z0-9_]|$)/\1settings::Current().NormalKestromCutoff3V\2/g
s/(^|[^A-Za-z0-9_.>:"])LowKestromCutoff3V\b([^(A-Za-z0-9_]|$)/\1settings::Current().LowKestromCutoff3V\2/g
s/(^|[^A-Za-z0-9_.>:"])CommandSpeedTicks\b([^(A-Za-z0-9_]|$)/\1settings::Current().CommandSpeedTicks\2/g
s/(^|[^A-Za-z0-9_.>:"])UseDirectUSB\b([^(A-Za-z0-9_]|$)/\1settings::Current().UseDirectUSB\2/g
s/(^|[^A-Za-z0-9_.>:"])LowMemoryCutoff\b([^(A-Za-z0-9_]|$)/\1settings::Current().LowMemoryCutoff\2/g
s/(^|[^A-Za-z0-9_.>:"])ClearCommandLogWithIN\b([^(A-Za-z0-9_]|$)/\1settings::Current().ClearCommandLogWithIN\2/g
s/(^|[^A-Za-z0-9_.>:"])CheckUSBDrivers\b([^(A-Za-z0-9_]|$)/\1settings::Current().CheckUSBDrivers\2/g
s/(^|[^A-Za-z0-9_.>:"])DeveloperMode\b([^(A-Za-z0-9_]|$)/\1settings::Current().DeveloperMode\2/g
s/(^|[^A-Za-z0-9_.>:"])ServerRadioMAC\b([^(A-Za-z0-9_]|$)/\1settings::Current().ServerRadioMAC\2/g
s/(^|[^A-Za-z0-9_.>:"])Client1RadioMAC\b([^(A-Za-z0-9_]|$)/\1settings::Current().Client1RadioMAC\2/g
s/(^|[^A-Za-z0-9_.>:"])Client2RadioMAC\b([^(A-Za-z0-9_]|$)/\1settings::Current().Client2RadioMAC\2/g
s/(^|[^A-Za-z0-9_.>:"])RadioChannel\b([^(A-Za-z0-9_]|$)/\1settings::Current().RadioChannel\2/g
s/(^|[^A-Za-z0-9_.>:"])RadioSystemID\b([^(A-Za-z0-9_]|$)/\1settings::Current().RadioSystemID\2/g
s/(^|[^A-Za-z0-9_.>:"])TransferOption\b([^(A-Za-z0-9_]|$)/\1settings::Current().TransferOption\2/g
s/(^|[^A-Za-z0-9_.>:"])DownloadMode\b([^(A-Za-z0-9_]|$)/\1settings::Current().DownloadMode\2/g
s/(^|[^A-Za-z0-9_.>:"])SourceType\b([^(A-Za-z0-9_]|$)/\1settings::Current().SourceType\2/g
s/(^|[^A-Za-z0-9_.>:"])DestinationType\b([^(A-Za-z0-9_]|$)/\1settings::Current().DestinationType\2/g
s/(^|[^A-Za-z0-9_.>:"])OSFlashFilename\b([^(A-Za-z0-9_]|$)/\1settings::Current().OSFlashFilename\2/g
# Download bookkeeping: members of the data module (bare inside TVKTModule's own functions).
s/(^|[^A-Za-z0-9_.>:"])DownloadFailed\b([^(A-Za-z0-9_]|$)/\1VKTModule->DownloadFailed\2/g
s/(^|[^A-Za-z0-9_.>:"])LastDownloadTime\b([^(A-Za-z0-9_]|$)/\1VKTModule->LastDownloadTime\2/g
s/(^|[^A-Za-z0-9_.>:"])LastDownloadSerial\b([^(A-Za-z0-9_]|$)/\1VKTModule->LastDownloadSerial\2/g
s/(^|[^A-Za-z0-9_.>:"])DLDOnlyDay\b([^(A-Za-z0-9_]|$)/\1VKTModule->DLDOnlyDay\2/g
# Run state: the former command-line and download-road globals are members
# of RunState (devicelink/RunState.h), reached through host::Run().
s/mainroad::(StatusQueryRunning|DownloadRunning|LowMemoryWarningOff|LowBatteryWarningOff|DLDOnly|LastStatusFromPage|PortChanged)\b/\1/g
s/(^|[^A-Za-z0-9_.>:"])CommandLineCOMType\b([^(A-Za-z0-9_]|$)/\1host::Run().CommandLineCOMType\2/g
s/(^|[^A-Za-z0-9_.>:"])NoAutoStatus\b([^(A-Za-z0-9_]|$)/\1host::Run().NoAutoStatus\2/g
s/(^|[^A-Za-z0-9_.>:"])NoUSBAutoSelect\b([^(A-Za-z0-9_]|$)/\1host::Run().NoUSBAutoSelect\2/g
s/(^|[^A-Za-z0-9_.>:"])SaveMadeData\b([^(A-Za-z0-9_]|$)/\1host::Run().SaveMadeData\2/g
s/(^|[^A-Za-z0-9_.>:"])BatchID\b([^(A-Za-z0-9_]|$)/\1host::Run().BatchID\2/g
s/(^|[^A-Za-z0-9_.>:"])OutputFolder\b([^(A-Za-z0-9_]|$)/\1host::Run().OutputFolder\2/g
s/(^|[^A-Za-z0-9_.>:"])OutputName\b([^(A-Za-z0-9_]|$)/\1host::Run().OutputName\2/g
s/(^|[^A-Za-z0-9_.>:"])StatusQueryRunning\b([^(A-Za-z0-9_]|$)/\1host::Run().StatusQueryRunning\2/g
s/(^|[^A-Za-z0-9_.>:"])DownloadRunning\b([^(A-Za-z0-9_]|$)/\1host::Run().DownloadRunning\2/g
s/(^|[^A-Za-z0-9_.>:"])LowMemoryWarningOff\b([^(A-Za-z0-9_]|$)/\1host::Run().LowMemoryWarningOff\2/g
s/(^|[^A-Za-z0-9_.>:"])LowBatteryWarningOff\b([^(A-Za-z0-9_]|$)/\1host::Run().LowBatteryWarningOff\2/g
s/(^|[^A-Za-z0-9_.>:"])DLDOnly\b([^(A-Za-z0-9_]|$)/\1host::Run().DLDOnly\2/g
s/(^|[^A-Za-z0-9_.>:"])LastStatusFromPage\b([^(A-Za-z0-9_]|$)/\1host::Run().LastStatusFromPage\2/g
s/(^|[^A-Za-z0-9_.>:"])PortChanged\b([^(A-Za-z0-9_]|$)/\1host::Run().PortChanged\2/g
# Batch mode: one flag, host::BatchMode() / host::SetBatchMode().
s/VKTModule->BatchMode = ([^;]*);/host::SetBatchMode(\1);/g
s/VKTModule->BatchMode\b/host::BatchMode()/g
s/r\.m->BatchMode = ([^;]*);/host::SetBatchMode(\1);/g
s/\br\.batchMode\b/host::BatchMode()/g
# Data-window file types: host::ChildFileType (devicelink/HostServices.h).
s/SetFileType\(1\)/SetFileType(host::FileTypeVN2)/g
s/SetFileType\(2\)/SetFileType(host::FileTypeDAT)/g
s/SetFileType\(3\)/SetFileType(host::FileTypeDLD)/g
s/SetFileType\(4\)/SetFileType(host::FileTypeVKT)/g
# Save groups by name (devicelink/Settings.h).
s/SaveSettings\(0\)/SaveSettings(settings::GroupAll)/g
s/SaveSettings\(3\)/SaveSettings(settings::GroupSavePath)/g
s/SaveSettings\(6\)/SaveSettings(settings::GroupMainFormColor)/g
s/viewsettings::SaveGroup\(5\)/viewsettings::SaveGroup(settings::GroupStatusColor)/g
s/viewsettings::SaveGroup\(8\)/viewsettings::SaveGroup(settings::GroupLockedColor)/g
s/viewsettings::SaveGroup\(9\)/viewsettings::SaveGroup(settings::GroupTableColor)/g
# psi and bar (recording/PressureUnits.h; add its include). Not in tests,
# which state the figures themselves.
s/\b0\.0689464975179261\b/pressure::kBarPerPsi/g
s/\b0\.068946497517926\b/pressure::kBarPerPsi/g
s/\b0\.0000689464975179261\b/pressure::kSampleWindowToBar/g
s/\b14\.504f\b/static_cast<float>(pressure::kPsiPerBarRounded)/g
s/\b14\.504\b/pressure::kPsiPerBarRounded/g
# Port choice (devicelink/PortChoice.h).
s/\bRescanPortMap\(\)/devicelink::RescanPortMap(VKTModule)/g
s/platform::PortMap::Global\(\)\.MenuText\(([^)]*)\)/devicelink::PortMenuName(\1)/g
