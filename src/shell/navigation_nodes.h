// What the nodes of the Folders and Types trees carry: the kind of a Folders node, its folder key
// and drive letter, and a Types node's type key, each under its own item data role.
#pragma once

#include <Qt>

#include "catalogue/file_info.h"

namespace kestory::shell {

enum FolderNodeKind { kFolderRootNode = 0, kFolderDriveNode = 1, kFolderNode = 2 };
constexpr int kNodeKindRole = Qt::UserRole;
constexpr int kNodeFolderRole = Qt::UserRole + 1;
constexpr int kNodeLetterRole = Qt::UserRole + 2;
constexpr int kNodeTypeKeyRole = Qt::UserRole + 3;
// A drive node stands for the drive's root folder.
constexpr int kFolderIdOfDriveNode = RootFolderId;

}  // namespace kestory::shell
