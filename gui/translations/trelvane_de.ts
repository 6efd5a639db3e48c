<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="trelvane-101">
        <source>&amp;About Trelvane File Compressor...</source>
        <translation>&amp;Über Trelvane File Compressor...</translation>
    </message>
    <message id="trelvane-102">
        <source>The presentation to compress does not exist.
Please select a valid presentation.</source>
        <translation>Die zu komprimierende Präsentation ist nicht vorhanden.
Bitte wählen Sie eine gültige Präsentation aus.</translation>
    </message>
    <message id="trelvane-103">
        <source>You cannot compress a file into itself.
Please select another compressed file name.</source>
        <translation>Sie können eine Datei nicht in sich selbst komprimieren.
Bitte wählen Sie einen anderen Namen für die komprimierte Datei.</translation>
    </message>
    <message id="trelvane-104">
        <source>Compressed file already exists.
Would you like to overwrite it?</source>
        <translation>Die komprimierte Datei ist bereits vorhanden.
Möchten Sie sie überschreiben?</translation>
    </message>
    <message id="trelvane-105">
        <source>You have selected a directory.
Please select a file.</source>
        <translation>Sie haben einen Ordner ausgewählt.
Bitte wählen Sie eine Datei aus.</translation>
    </message>
    <message id="trelvane-106">
        <source>Select a valid file name for the compressed presentation.</source>
        <translation>Wählen Sie einen gültigen Dateinamen für die komprimierte Präsentation.</translation>
    </message>
    <message id="trelvane-114">
        <source>Custom compression.</source>
        <translation>Benutzerdefinierte Komprimierung.</translation>
    </message>
    <message id="trelvane-115">
        <source>The display size has already been added.</source>
        <translation>Diese Anzeigegröße wurde bereits hinzugefügt.</translation>
    </message>
    <message id="trelvane-116">
        <source>Selected after pressing the &apos;Compress&apos; button</source>
        <translation>Wird nach Klicken auf „Komprimieren“ ausgewählt</translation>
    </message>
    <message id="trelvane-117">
        <source>About %d minutes</source>
        <translation>Etwa %d Minuten</translation>
    </message>
    <message id="trelvane-118">
        <source>About a minute</source>
        <translation>Etwa eine Minute</translation>
    </message>
    <message id="trelvane-119">
        <source>Less than %d seconds</source>
        <translation>Weniger als %d Sekunden</translation>
    </message>
    <message id="trelvane-120">
        <source>Compressing Presentation</source>
        <translation>Präsentation wird komprimiert</translation>
    </message>
    <message id="trelvane-121">
        <source>Cancelling compression</source>
        <translation>Komprimierung wird abgebrochen</translation>
    </message>
    <message id="trelvane-122">
        <source>The display size is one of the standard sizes.</source>
        <translation>Diese Anzeigegröße ist eine der Standardgrößen.</translation>
    </message>
    <message id="trelvane-123">
        <source>Embedded documents

It is possible to embed documents from other applications within your PowerPoint presentations.  For example, if you copy and paste a chart from Excel, the Excel chart document is embedded in your presentation. Double-clicking on an embedded document will allow you to edit it with the application in which it was created.

&quot;Flattening&quot; embedded documents

Trelvane File Compressor is able to &quot;flatten&quot; embedded documents, converting them into pictures.  Doing this can reduce the size of your presentation considerably, but the embedded document can no longer be double-clicked and edited in the creating application.</source>
        <translation>Eingebettete Dokumente

Sie können Dokumente aus anderen Anwendungen in Ihre PowerPoint-Präsentationen einbetten.  Wenn Sie zum Beispiel ein Diagramm aus Excel kopieren und einfügen, wird das Excel-Diagrammdokument in Ihre Präsentation eingebettet. Mit einem Doppelklick auf ein eingebettetes Dokument können Sie es in der Anwendung bearbeiten, mit der es erstellt wurde.

Eingebettete Dokumente „reduzieren“

Trelvane File Compressor kann eingebettete Dokumente „reduzieren“, indem er sie in Bilder umwandelt.  Dadurch kann Ihre Präsentation erheblich kleiner werden, allerdings lässt sich das eingebettete Dokument dann nicht mehr per Doppelklick öffnen und in der Anwendung bearbeiten, mit der es erstellt wurde.</translation>
    </message>
    <message id="trelvane-124">
        <source>Are you sure you want to stop compressing this presentation?</source>
        <translation>Möchten Sie die Komprimierung dieser Präsentation wirklich beenden?</translation>
    </message>
    <message id="trelvane-125">
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message id="trelvane-126">
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message id="trelvane-127">
        <source>bytes</source>
        <translation>Byte</translation>
    </message>
    <message id="trelvane-128">
        <source>You have removed your &quot;Resize images for display at:&quot; from the list.
The default size has been selected for you.</source>
        <translation>Sie haben Ihre Einstellung „Bildgröße anpassen für Anzeige mit:“ aus der Liste entfernt.
Dafür wurde die Standardgröße ausgewählt.</translation>
    </message>
    <message id="trelvane-130">
        <source>PowerPoint Files (*.ppt;*.pps)|*.ppt;*.pps|All Files (*.*)|*.*||</source>
        <translation>PowerPoint-Dateien (*.ppt;*.pps)|*.ppt;*.pps|Alle Dateien (*.*)|*.*||</translation>
    </message>
    <message id="trelvane-131">
        <source>Gives much smaller files, but may reduce the quality of pictures slightly</source>
        <translation>Ergibt deutlich kleinere Dateien, kann aber die Bildqualität leicht verringern</translation>
    </message>
    <message id="trelvane-132">
        <source>Higher quality settings may result in larger files</source>
        <translation>Höhere Qualitätsstufen können zu größeren Dateien führen</translation>
    </message>
    <message id="trelvane-133">
        <source>Removes any portions of pictures which have been cropped out</source>
        <translation>Entfernt die weggeschnittenen Teile zugeschnittener Bilder</translation>
    </message>
    <message id="trelvane-134">
        <source>Resizes pictures for a particular size of display</source>
        <translation>Passt die Bildgröße an eine bestimmte Anzeigegröße an</translation>
    </message>
    <message id="trelvane-135">
        <source>Pictures may look blurred if viewed at a higher resolution than selected here</source>
        <translation>Bilder können unscharf wirken, wenn sie mit einer höheren Auflösung als der hier gewählten angezeigt werden</translation>
    </message>
    <message id="trelvane-137">
        <source>Create your own custom display sizes</source>
        <translation>Eigene Anzeigegrößen festlegen</translation>
    </message>
    <message id="trelvane-138">
        <source>The output file appears to be open in another application.
Please make sure the file is closed, then click &quot;OK&quot; to continue or &quot;Cancel&quot; to give up.</source>
        <translation>Die Ausgabedatei ist anscheinend in einer anderen Anwendung geöffnet.
Bitte schließen Sie die Datei und klicken Sie dann auf „OK“, um fortzufahren, oder auf „Abbrechen“, um aufzugeben.</translation>
    </message>
    <message id="trelvane-139">
        <source>Use JPEG compression at quality %d; </source>
        <translation>JPEG-Komprimierung mit Qualität %d verwenden; </translation>
    </message>
    <message id="trelvane-140">
        <source>Don&apos;t use JPEG compression; </source>
        <translation>Keine JPEG-Komprimierung verwenden; </translation>
    </message>
    <message id="trelvane-141">
        <source>resize images for viewing at %s; </source>
        <translation>Bildgröße für die Anzeige mit %s anpassen; </translation>
    </message>
    <message id="trelvane-142">
        <source>don&apos;t resize images; </source>
        <translation>Bildgröße nicht anpassen; </translation>
    </message>
    <message id="trelvane-143">
        <source>crop visible portions of images.</source>
        <translation>Bilder auf die sichtbaren Bereiche zuschneiden.</translation>
    </message>
    <message id="trelvane-144">
        <source>don&apos;t crop images.</source>
        <translation>Bilder nicht zuschneiden.</translation>
    </message>
    <message id="trelvane-149">
        <source>Trelvane File Compressor v2.5™</source>
        <translation>Trelvane File Compressor v2.5™</translation>
    </message>
    <message id="trelvane-153">
        <source>Please select a folder and press &apos;OK&apos;</source>
        <translation>Bitte wählen Sie einen Ordner aus und klicken Sie auf „OK“</translation>
    </message>
    <message id="trelvane-155">
        <source>This file was created in an old version of PowerPoint.
Trelvane File Compressor can only compress presentations created with PowerPoint 97 or later.
To resolve this, please open the presentation in PowerPoint and resave it.</source>
        <translation>Diese Datei wurde mit einer alten PowerPoint-Version erstellt.
Trelvane File Compressor kann nur Präsentationen komprimieren, die mit PowerPoint 97 oder höher erstellt wurden.
Öffnen Sie die Präsentation dazu in PowerPoint und speichern Sie sie erneut.</translation>
    </message>
    <message id="trelvane-156">
        <source>The input file appears to be open in another application.
Please make sure the file is closed, then click &quot;OK&quot; to continue or &quot;Cancel&quot; to give up.</source>
        <translation>Die Eingabedatei ist anscheinend in einer anderen Anwendung geöffnet.
Bitte schließen Sie die Datei und klicken Sie dann auf „OK“, um fortzufahren, oder auf „Abbrechen“, um aufzugeben.</translation>
    </message>
    <message id="trelvane-157">
        <source>You must enter some text to distinguish the compressed filename from the original filename.</source>
        <translation>Sie müssen einen Text eingeben, durch den sich der Name der komprimierten Datei vom Namen der Originaldatei unterscheidet.</translation>
    </message>
    <message id="trelvane-158">
        <source>Always</source>
        <translation>Immer</translation>
    </message>
    <message id="trelvane-159">
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message id="trelvane-160">
        <source>Ask me</source>
        <translation>Nachfragen</translation>
    </message>
    <message id="trelvane-161">
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message id="trelvane-164">
        <source>Trelvane File Compressor cannot compress encrypted presentations.
Please open the presentation file in PowerPoint and save it without encryption before compressing it.</source>
        <translation>Trelvane File Compressor kann keine verschlüsselten Präsentationen komprimieren.
Bitte öffnen Sie die Präsentation in PowerPoint und speichern Sie sie ohne Verschlüsselung, bevor Sie sie komprimieren.</translation>
    </message>
    <message id="trelvane-167">
        <source>The compressed file could not be created. Please choose a different location to save the compressed file.</source>
        <translation>Die komprimierte Datei konnte nicht erstellt werden. Bitte wählen Sie einen anderen Speicherort für die komprimierte Datei.</translation>
    </message>
    <message id="trelvane-168">
        <source>Please select a valid directory</source>
        <translation>Bitte wählen Sie einen gültigen Ordner aus</translation>
    </message>
    <message id="trelvane-169">
        <source>%</source>
        <translation>%</translation>
    </message>
    <message id="trelvane-170">
        <source>%d of %d</source>
        <translation>%d von %d</translation>
    </message>
    <message id="trelvane-171">
        <source>calculating...</source>
        <translation>wird berechnet...</translation>
    </message>
    <message id="trelvane-172">
        <source>Compressed file already exists and you selected not to overwrite compressed file if it exists.</source>
        <translation>Die komprimierte Datei ist bereits vorhanden, und Sie haben festgelegt, dass vorhandene komprimierte Dateien nicht überschrieben werden.</translation>
    </message>
    <message id="trelvane-173">
        <source>Compression was cancelled</source>
        <translation>Die Komprimierung wurde abgebrochen</translation>
    </message>
    <message id="trelvane-174">
        <source>The directory does not exist. Do you want the directory to be created?</source>
        <translation>Der Ordner ist nicht vorhanden. Möchten Sie ihn erstellen?</translation>
    </message>
    <message id="trelvane-176">
        <source>There is insufficient disk space to save the compressed file.</source>
        <translation>Auf dem Datenträger ist nicht genügend Speicherplatz frei, um die komprimierte Datei zu speichern.</translation>
    </message>
    <message id="trelvane-177">
        <source>The settings you have chosen would result in one of more of your original files being overwritten.
Please choose a different location to save compressed files.</source>
        <translation>Mit den gewählten Einstellungen würden eine oder mehrere Ihrer Originaldateien überschrieben.
Bitte wählen Sie einen anderen Speicherort für die komprimierten Dateien.</translation>
    </message>
    <message id="trelvane-178">
        <source>Unable to create compressed file. The file already exists and is open in another application.</source>
        <translation>Die komprimierte Datei kann nicht erstellt werden. Die Datei ist bereits vorhanden und in einer anderen Anwendung geöffnet.</translation>
    </message>
    <message id="trelvane-179">
        <source>This is not a PowerPoint file. Trelvane File Compressor can only compress PowerPoint files.</source>
        <translation>Dies ist keine PowerPoint-Datei. Trelvane File Compressor kann nur PowerPoint-Dateien komprimieren.</translation>
    </message>
    <message id="trelvane-182">
        <source>One or more of the attached files could not be compressed.
The original files have been attached instead.</source>
        <translation>Eine oder mehrere der angehängten Dateien konnten nicht komprimiert werden.
Stattdessen wurden die Originaldateien angehängt.</translation>
    </message>
    <message id="trelvane-183">
        <source>ZIP Files (*.zip)|*.zip||</source>
        <translation>ZIP-Dateien (*.zip)|*.zip||</translation>
    </message>
    <message id="trelvane-184">
        <source>Would you like to include files in subfolders?</source>
        <translation>Möchten Sie auch die Dateien in Unterordnern hinzufügen?</translation>
    </message>
    <message id="trelvane-185">
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message id="trelvane-186">
        <source>Compressed</source>
        <translation>Komprimiert</translation>
    </message>
    <message id="trelvane-187">
        <source>Deleted</source>
        <translation>Gelöscht</translation>
    </message>
    <message id="trelvane-188">
        <source>Trelvane File Compressor has encountered some duplicate filenames.
These files have been renamed in the ZIP file.</source>
        <translation>Trelvane File Compressor hat doppelte Dateinamen gefunden.
Diese Dateien wurden in der ZIP-Datei umbenannt.</translation>
    </message>
    <message id="trelvane-192">
        <source>The PowerPoint 2007 file format is not currently supported. You can optimize this file if you save it in the PowerPoint 97-2003 file format.</source>
        <translation>Das Dateiformat von PowerPoint 2007 wird derzeit nicht unterstützt. Sie können diese Datei optimieren, wenn Sie sie im Format PowerPoint 97-2003 speichern.</translation>
    </message>
    <message id="trelvane-193">
        <source>Your email message cannot be created because the following filenames contain characters which cannot be represented in the current ANSI codepage:
%s</source>
        <translation>Ihre E-Mail-Nachricht kann nicht erstellt werden, weil die folgenden Dateinamen Zeichen enthalten, die in der aktuellen ANSI-Codepage nicht darstellbar sind:
%s</translation>
    </message>
    <message id="trelvane-194">
        <source>An error occurred trying to communicate with your email application.
Please make sure that your email software is MAPI compliant,
and that it is installed and working properly.</source>
        <translation>Bei der Verbindung mit Ihrem E-Mail-Programm ist ein Fehler aufgetreten.
Bitte stellen Sie sicher, dass Ihre E-Mail-Software MAPI-kompatibel ist
und dass sie installiert ist und einwandfrei funktioniert.</translation>
    </message>
</context>
</TS>
