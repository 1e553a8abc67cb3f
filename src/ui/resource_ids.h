#pragma once
// The numbers the main window's controls, menu commands and button pictures
// are known by. A control's number is also its object name, which the tests
// and the guidance texts look it up by.
namespace ui::ids {

enum Control : int {
    AlbumList = 1000,
    Description = 1001,
    Progress = 1002,
    PictureFrame = 1003,
    AddButton = 1004,
    RemoveButton = 1005,
    PublishButton = 1006,
    OptionsButton = 1007,
    DescriptionCaption = 1008,
    SortButton = 1009,
    UpButton = 1010,
    DownButton = 1011,
    MoviePlayer = 1012,
    AlbumNameCaption = 1033,
    AlbumName = 1034,
    AliasCaption = 1054,
    Alias = 1055,
    StatusLine = 1056,
    MakerLink = 1057,
    PromotionLink = 1058,
};

enum Command : int {
    SaveAs = 32771,
    Open = 32772,
    Options = 32773,
    Help = 32774,
    About = 32775,
    ClearList = 32776,
    DescriptionsFromNames = 32777,
    Exit = 57665,
};

// The pictures of the image buttons; the publish button shows Stop while a job runs.
enum Bitmap : int {
    RemovePicture = 129,
    AddPicture = 133,
    OptionsPicture = 137,
    PublishPicture = 141,
    DownPicture = 152,
    UpPicture = 156,
    SortPicture = 165,
    StopPicture = 169,
};

}  // namespace ui::ids
