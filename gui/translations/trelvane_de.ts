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
    <message id="trelvane-400">
        <source>About Trelvane File Compressor</source>
        <translation>Über Trelvane File Compressor</translation>
    </message>
    <message id="trelvane-401">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="trelvane-402">
        <source>Adding Files</source>
        <translation>Dateien werden hinzugefügt</translation>
    </message>
    <message id="trelvane-403">
        <source>Folder:</source>
        <translation>Ordner:</translation>
    </message>
    <message id="trelvane-404">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="trelvane-405">
        <source>The subfolders could not be searched: </source>
        <translation>Die Unterordner konnten nicht durchsucht werden: </translation>
    </message>
    <message id="trelvane-406">
        <source>Batch Processing</source>
        <translation>Stapelverarbeitung</translation>
    </message>
    <message id="trelvane-407">
        <source>Batch processing options</source>
        <translation>Optionen der Stapelverarbeitung</translation>
    </message>
    <message id="trelvane-408">
        <source>&amp;Flatten embedded documents</source>
        <translation>&amp;Eingebettete Dokumente reduzieren</translation>
    </message>
    <message id="trelvane-409">
        <source>More &amp;Info</source>
        <translation>&amp;Weitere Infos</translation>
    </message>
    <message id="trelvane-410">
        <source>&amp;Overwrite compressed files if they already exist</source>
        <translation>Vorhandene komprimierte Dateien ü&amp;berschreiben</translation>
    </message>
    <message id="trelvane-411">
        <source>Save compressed files in:</source>
        <translation>Komprimierte Dateien speichern in:</translation>
    </message>
    <message id="trelvane-412">
        <source>S&amp;ame folder as original</source>
        <translation>&amp;Gleicher Ordner wie das Original</translation>
    </message>
    <message id="trelvane-413">
        <source>&amp;Single folder</source>
        <translation>Ein&amp;zelner Ordner</translation>
    </message>
    <message id="trelvane-414">
        <source>Single folder</source>
        <translation>Einzelner Ordner</translation>
    </message>
    <message id="trelvane-415">
        <source>&amp;Browse...</source>
        <translation>Du&amp;rchsuchen...</translation>
    </message>
    <message id="trelvane-416">
        <source>&amp;Copy files that don&apos;t compress to this folder</source>
        <translation>Nicht verkleinerte Dateien in diesen Ordner &amp;kopieren</translation>
    </message>
    <message id="trelvane-417">
        <source>Sa&amp;ve compressed files with same name as original</source>
        <translation>Komprimierte Dateien unter dem &amp;Namen des Originals speichern</translation>
    </message>
    <message id="trelvane-418">
        <source>Cancel Compression</source>
        <translation>Komprimierung abbrechen</translation>
    </message>
    <message id="trelvane-419">
        <source>Would you like to cancel compressing all presentations, just the current presentation, or continue compressing?</source>
        <translation>Möchten Sie die Komprimierung aller Präsentationen abbrechen, nur die der aktuellen Präsentation, oder mit dem Komprimieren fortfahren?</translation>
    </message>
    <message id="trelvane-420">
        <source>Cancel &amp;All</source>
        <translation>&amp;Alle abbrechen</translation>
    </message>
    <message id="trelvane-421">
        <source>Cancel &amp;Current</source>
        <translation>Nur &amp;diese abbrechen</translation>
    </message>
    <message id="trelvane-422">
        <source>Co&amp;ntinue</source>
        <translation>&amp;Fortsetzen</translation>
    </message>
    <message id="trelvane-423">
        <source>Compression Settings</source>
        <translation>Komprimierungseinstellungen</translation>
    </message>
    <message id="trelvane-424">
        <source>Compression format</source>
        <translation>Komprimierungsformat</translation>
    </message>
    <message id="trelvane-425">
        <source>Allow &amp;JPEG compression</source>
        <translation>&amp;JPEG-Komprimierung zulassen</translation>
    </message>
    <message id="trelvane-426">
        <source>JPEG &amp;quality:</source>
        <translation>JPEG-&amp;Qualität:</translation>
    </message>
    <message id="trelvane-427">
        <source>JPEG quality:</source>
        <translation>JPEG-Qualität:</translation>
    </message>
    <message id="trelvane-428">
        <source>1 = Low quality, smaller size</source>
        <translation>1 = Niedrige Qualität, kleinere Datei</translation>
    </message>
    <message id="trelvane-429">
        <source>9 = High quality, larger size</source>
        <translation>9 = Hohe Qualität, größere Datei</translation>
    </message>
    <message id="trelvane-430">
        <source>&amp;Keep each picture&apos;s look</source>
        <translation>Aussehen jedes Bildes &amp;beibehalten</translation>
    </message>
    <message id="trelvane-431">
        <source>&amp;Similarity at least:</source>
        <translation>Ähnlichkeit &amp;mindestens:</translation>
    </message>
    <message id="trelvane-432">
        <source>Similarity at least:</source>
        <translation>Ähnlichkeit mindestens:</translation>
    </message>
    <message id="trelvane-433">
        <source>Image cropping and resizing</source>
        <translation>Zuschneiden und Größe von Bildern</translation>
    </message>
    <message id="trelvane-434">
        <source>Allow image &amp;cropping</source>
        <translation>Bilder &amp;zuschneiden zulassen</translation>
    </message>
    <message id="trelvane-435">
        <source>Allow image &amp;resizing</source>
        <translation>Bildgröße än&amp;dern zulassen</translation>
    </message>
    <message id="trelvane-436">
        <source>Resize images for &amp;display at:</source>
        <translation>Bildgröße anpassen für &amp;Anzeige mit:</translation>
    </message>
    <message id="trelvane-437">
        <source>Resize images for display at:</source>
        <translation>Bildgröße anpassen für Anzeige mit:</translation>
    </message>
    <message id="trelvane-438">
        <source>C&amp;ustom...</source>
        <translation>Ben&amp;utzerdefiniert...</translation>
    </message>
    <message id="trelvane-439">
        <source>A re-encoded picture must stay at least this similar to the original; otherwise a higher quality is tried, or the original is kept</source>
        <translation>Ein neu codiertes Bild muss dem Original mindestens so ähnlich bleiben; sonst wird eine höhere Qualität versucht oder das Original beibehalten</translation>
    </message>
    <message id="trelvane-440">
        <source>Custom Displays</source>
        <translation>Benutzerdefinierte Anzeigen</translation>
    </message>
    <message id="trelvane-441">
        <source>Custom display sizes</source>
        <translation>Benutzerdefinierte Anzeigegrößen</translation>
    </message>
    <message id="trelvane-442">
        <source>Width:</source>
        <translation>Breite:</translation>
    </message>
    <message id="trelvane-443">
        <source>Height:</source>
        <translation>Höhe:</translation>
    </message>
    <message id="trelvane-444">
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message id="trelvane-445">
        <source>&amp;Remove</source>
        <translation>En&amp;tfernen</translation>
    </message>
    <message id="trelvane-446">
        <source>About Embedded Documents</source>
        <translation>Über eingebettete Dokumente</translation>
    </message>
    <message id="trelvane-447">
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message id="trelvane-448">
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message id="trelvane-449">
        <source>An error occurred while compressing your presentation. This is usually caused by a network error or a damaged presentation file, but could indicate a bug in Trelvane File Compressor.</source>
        <translation>Beim Komprimieren Ihrer Präsentation ist ein Fehler aufgetreten. Meist liegt das an einem Netzwerkfehler oder einer beschädigten Präsentationsdatei, es kann aber auch auf einen Fehler in Trelvane File Compressor hinweisen.</translation>
    </message>
    <message id="trelvane-450">
        <source>More information about the problem is given below. We&apos;re always looking for ways to improve Trelvane File Compressor, so if you think you&apos;ve found a bug, we&apos;d appreciate it if you could let us know.</source>
        <translation>Weitere Informationen zu dem Problem finden Sie unten. Wir möchten Trelvane File Compressor ständig verbessern. Wenn Sie glauben, einen Fehler gefunden zu haben, würden wir uns freuen, wenn Sie uns Bescheid geben.</translation>
    </message>
    <message id="trelvane-451">
        <source>Error details</source>
        <translation>Fehlerdetails</translation>
    </message>
    <message id="trelvane-452">
        <source>Clicking the &quot;Send report&quot; button should open a new message in your email software. You will not be added to any mailing lists or contacted except about the problem you have reported.</source>
        <translation>Wenn Sie auf „Bericht senden“ klicken, sollte sich in Ihrem E-Mail-Programm eine neue Nachricht öffnen. Sie werden in keine Mailingliste aufgenommen und nur wegen des gemeldeten Problems kontaktiert.</translation>
    </message>
    <message id="trelvane-453">
        <source>Send report</source>
        <translation>Bericht senden</translation>
    </message>
    <message id="trelvane-454">
        <source>Compression Failed</source>
        <translation>Komprimierung fehlgeschlagen</translation>
    </message>
    <message id="trelvane-455">
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message id="trelvane-456">
        <source>Original filename:</source>
        <translation>Name der Originaldatei:</translation>
    </message>
    <message id="trelvane-457">
        <source>Open file...</source>
        <translation>Datei öffnen...</translation>
    </message>
    <message id="trelvane-458">
        <source>Failed description:</source>
        <translation>Fehlerbeschreibung:</translation>
    </message>
    <message id="trelvane-459">
        <source>Flatten embedded documents?</source>
        <translation>Eingebettete Dokumente reduzieren?</translation>
    </message>
    <message id="trelvane-460">
        <source>This presentation contains one or more embedded documents. Trelvane File Compressor can &quot;flatten&quot; these documents and convert them into pictures.</source>
        <translation>Diese Präsentation enthält ein oder mehrere eingebettete Dokumente. Trelvane File Compressor kann diese Dokumente „reduzieren“ und in Bilder umwandeln.</translation>
    </message>
    <message id="trelvane-461">
        <source>Would you like to flatten embedded documents?</source>
        <translation>Möchten Sie die eingebetteten Dokumente reduzieren?</translation>
    </message>
    <message id="trelvane-462">
        <source>Don&apos;t ask me this question again</source>
        <translation>Diese Frage nicht mehr stellen</translation>
    </message>
    <message id="trelvane-463">
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message id="trelvane-464">
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
    <message id="trelvane-465">
        <source>These files no longer exist, so nothing was sent:
</source>
        <translation>Diese Dateien sind nicht mehr vorhanden, deshalb wurde nichts gesendet:
</translation>
    </message>
    <message id="trelvane-466">
        <source>No mail helper is installed (xdg-email was not found in PATH).</source>
        <translation>Es ist kein E-Mail-Hilfsprogramm installiert (xdg-email wurde in PATH nicht gefunden).</translation>
    </message>
    <message id="trelvane-467">
        <source>The mail helper %1 ended with exit status %2.</source>
        <translation>Das E-Mail-Hilfsprogramm %1 wurde mit dem Status %2 beendet.</translation>
    </message>
    <message id="trelvane-468">
        <source>The mail helper %1 was ended by signal %2 (%3).</source>
        <translation>Das E-Mail-Hilfsprogramm %1 wurde durch das Signal %2 (%3) beendet.</translation>
    </message>
    <message id="trelvane-469">
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message id="trelvane-470">
        <source>The mail helper %1 could not be started: %2</source>
        <translation>Das E-Mail-Hilfsprogramm %1 konnte nicht gestartet werden: %2</translation>
    </message>
    <message id="trelvane-471">
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message id="trelvane-472">
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message id="trelvane-473">
        <source>&amp;Tools</source>
        <translation>E&amp;xtras</translation>
    </message>
    <message id="trelvane-474">
        <source>&amp;Options...</source>
        <translation>&amp;Optionen...</translation>
    </message>
    <message id="trelvane-475">
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message id="trelvane-476">
        <source>&amp;Frequently asked questions (online)</source>
        <translation>Häufig gestellte &amp;Fragen (online)</translation>
    </message>
    <message id="trelvane-477">
        <source>&amp;About Trelvane File Compressor</source>
        <translation>&amp;Über Trelvane File Compressor</translation>
    </message>
    <message id="trelvane-478">
        <source>Presentation files</source>
        <translation>Präsentationsdateien</translation>
    </message>
    <message id="trelvane-479">
        <source>Presentations to compress:</source>
        <translation>Zu komprimierende Präsentationen:</translation>
    </message>
    <message id="trelvane-480">
        <source>&amp;Add Files...</source>
        <translation>Dateien hin&amp;zufügen...</translation>
    </message>
    <message id="trelvane-481">
        <source>A&amp;dd Folder...</source>
        <translation>&amp;Ordner hinzufügen...</translation>
    </message>
    <message id="trelvane-482">
        <source>Save compressed presentation as:</source>
        <translation>Komprimierte Präsentation speichern unter:</translation>
    </message>
    <message id="trelvane-483">
        <source>Compression level</source>
        <translation>Komprimierungsstufe</translation>
    </message>
    <message id="trelvane-484">
        <source>&amp;Settings...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message id="trelvane-485">
        <source>&amp;Compress</source>
        <translation>&amp;Komprimieren</translation>
    </message>
    <message id="trelvane-486">
        <source>The list of files to compress could not be used: %1.

%2</source>
        <translation>Die Liste der zu komprimierenden Dateien konnte nicht verwendet werden: %1.

%2</translation>
    </message>
    <message id="trelvane-487">
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message id="trelvane-488">
        <source>Embedded documents</source>
        <translation>Eingebettete Dokumente</translation>
    </message>
    <message id="trelvane-489">
        <source>Flatten embedded documents:</source>
        <translation>Eingebettete Dokumente reduzieren:</translation>
    </message>
    <message id="trelvane-490">
        <source>Compressed file</source>
        <translation>Komprimierte Datei</translation>
    </message>
    <message id="trelvane-491">
        <source>Add text:</source>
        <translation>Text hinzufügen:</translation>
    </message>
    <message id="trelvane-492">
        <source>&amp;Before</source>
        <translation>Da&amp;vor</translation>
    </message>
    <message id="trelvane-493">
        <source>A&amp;fter</source>
        <translation>Dan&amp;ach</translation>
    </message>
    <message id="trelvane-494">
        <source>Preserve original file&apos;s date and time</source>
        <translation>Datum und Uhrzeit der Originaldatei beibehalten</translation>
    </message>
    <message id="trelvane-495">
        <source>Sample</source>
        <translation>Beispiel</translation>
    </message>
    <message id="trelvane-496">
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message id="trelvane-497">
        <source>File:</source>
        <translation>Datei:</translation>
    </message>
    <message id="trelvane-498">
        <source>Elapsed time:</source>
        <translation>Verstrichene Zeit:</translation>
    </message>
    <message id="trelvane-499">
        <source>Time remaining:</source>
        <translation>Verbleibende Zeit:</translation>
    </message>
    <message id="trelvane-500">
        <source>Progress of the file</source>
        <translation>Fortschritt der Datei</translation>
    </message>
    <message id="trelvane-501">
        <source>Compressing - please wait</source>
        <translation>Komprimierung läuft - bitte warten</translation>
    </message>
    <message id="trelvane-502">
        <source>Are you sure you want to move &quot;%1&quot; to the trash?</source>
        <translation>Möchten Sie „%1“ wirklich in den Papierkorb verschieben?</translation>
    </message>
    <message id="trelvane-503">
        <source>Are you sure you want to move these %1 files to the trash?</source>
        <translation>Möchten Sie diese %1 Dateien wirklich in den Papierkorb verschieben?</translation>
    </message>
    <message id="trelvane-504">
        <source>These files could not be moved to the trash:
</source>
        <translation>Diese Dateien konnten nicht in den Papierkorb verschoben werden:
</translation>
    </message>
    <message id="trelvane-505">
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message id="trelvane-506">
        <source>Both</source>
        <translation>Beide</translation>
    </message>
    <message id="trelvane-507">
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message id="trelvane-508">
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message id="trelvane-509">
        <source>Zip &amp;&amp; Email</source>
        <translation>ZIP &amp;&amp; E-Mail</translation>
    </message>
    <message id="trelvane-510">
        <source>Results</source>
        <translation>Ergebnisse</translation>
    </message>
    <message id="trelvane-511">
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message id="trelvane-512">
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message id="trelvane-513">
        <source>Not reduced</source>
        <translation>Nicht verkleinert</translation>
    </message>
    <message id="trelvane-514">
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message id="trelvane-515">
        <source>Compressing</source>
        <translation>Wird komprimiert</translation>
    </message>
    <message id="trelvane-516">
        <source>Files of the run</source>
        <translation>Dateien des Durchlaufs</translation>
    </message>
    <message id="trelvane-517">
        <source>State</source>
        <translation>Status</translation>
    </message>
    <message id="trelvane-518">
        <source>&amp;Email</source>
        <translation>&amp;E-Mail</translation>
    </message>
    <message id="trelvane-519">
        <source>&amp;Zip &amp;&amp; Email</source>
        <translation>&amp;ZIP &amp;&amp; E-Mail</translation>
    </message>
    <message id="trelvane-520">
        <source>Left out of the compressed file</source>
        <translation>Nicht in die komprimierte Datei übernommen</translation>
    </message>
    <message id="trelvane-521">
        <source>Compression Successful</source>
        <translation>Komprimierung erfolgreich</translation>
    </message>
    <message id="trelvane-522">
        <source>Compressed filename:</source>
        <translation>Name der komprimierten Datei:</translation>
    </message>
    <message id="trelvane-523">
        <source>Original size:</source>
        <translation>Originalgröße:</translation>
    </message>
    <message id="trelvane-524">
        <source>Compressed size:</source>
        <translation>Komprimierte Größe:</translation>
    </message>
    <message id="trelvane-525">
        <source>Reduction:</source>
        <translation>Verkleinerung:</translation>
    </message>
    <message id="trelvane-526">
        <source>Summary</source>
        <translation>Zusammenfassung</translation>
    </message>
    <message id="trelvane-527">
        <source>ZIPping Files</source>
        <translation>Dateien werden gezippt</translation>
    </message>
    <message id="trelvane-528">
        <source>Adding:</source>
        <translation>Wird hinzugefügt:</translation>
    </message>
    <message id="trelvane-529">
        <source>Files added</source>
        <translation>Hinzugefügte Dateien</translation>
    </message>
    <message id="trelvane-530">
        <source>unexpected error</source>
        <translation>unerwarteter Fehler</translation>
    </message>
    <message id="trelvane-531">
        <source>The ZIP file could not be created: </source>
        <translation>Die ZIP-Datei konnte nicht erstellt werden: </translation>
    </message>
    <message id="trelvane-532">
        <source>Number of files processed:</source>
        <translation>Anzahl verarbeiteter Dateien:</translation>
    </message>
    <message id="trelvane-533">
        <source>Number of files that failed to compress:</source>
        <translation>Anzahl nicht komprimierter Dateien:</translation>
    </message>
    <message id="trelvane-534">
        <source>Total reduction:</source>
        <translation>Gesamte Verkleinerung:</translation>
    </message>
    <message id="trelvane-535">
        <source>Average reduction:</source>
        <translation>Durchschnittliche Verkleinerung:</translation>
    </message>
    <message id="trelvane-536">
        <source>Unexpected error</source>
        <translation>Unerwarteter Fehler</translation>
    </message>
    <message id="trelvane-537">
        <source>Normal compression</source>
        <translation>Normale Komprimierung</translation>
    </message>
    <message id="trelvane-538">
        <source>Extra compression</source>
        <translation>Starke Komprimierung</translation>
    </message>
    <message id="trelvane-539">
        <source>High quality compression</source>
        <translation>Komprimierung mit hoher Qualität</translation>
    </message>
    <message id="trelvane-540">
        <source>Mobile device compression</source>
        <translation>Komprimierung für Mobilgeräte</translation>
    </message>
    <message id="trelvane-541">
        <source>Custom compression</source>
        <translation>Benutzerdefinierte Komprimierung</translation>
    </message>
    <message id="trelvane-542">
        <source>Gives good compression for on-screen shows and high-resolution projectors.</source>
        <translation>Gute Komprimierung für Bildschirmpräsentationen und hochauflösende Projektoren.</translation>
    </message>
    <message id="trelvane-543">
        <source>Compresses presentations for distribution on the web or via email. Presentations will generally be smaller than with Normal compression, but may be poorer quality.</source>
        <translation>Komprimiert Präsentationen für die Weitergabe im Web oder per E-Mail. Die Präsentationen werden meist kleiner als mit der normalen Komprimierung, können aber eine geringere Qualität haben.</translation>
    </message>
    <message id="trelvane-544">
        <source>Generally produces larger files than Normal compression, but compressed presentations will be more suitable for printing.</source>
        <translation>Ergibt meist größere Dateien als die normale Komprimierung, die komprimierten Präsentationen eignen sich aber besser zum Drucken.</translation>
    </message>
    <message id="trelvane-545">
        <source>Gives good results for mobile devices with screens of 320x240 pixels or smaller.</source>
        <translation>Gute Ergebnisse für Mobilgeräte mit Bildschirmen von 320x240 Pixeln oder kleiner.</translation>
    </message>
    <message id="trelvane-546">
        <source>The presentation cannot be read.</source>
        <translation>Die Präsentation kann nicht gelesen werden.</translation>
    </message>
    <message id="trelvane-547">
        <source>The copy of the original was not made either: %s.</source>
        <translation>Die Kopie des Originals wurde ebenfalls nicht erstellt: %s.</translation>
    </message>
    <message id="trelvane-548">
        <source>The copy of the original that did not compress was not made.</source>
        <translation>Die Kopie des Originals, das sich nicht komprimieren ließ, wurde nicht erstellt.</translation>
    </message>
    <message id="trelvane-549">
        <source>The compressed file %s would replace the input %s in this run; it was not made.</source>
        <translation>Die komprimierte Datei %s würde in diesem Durchlauf die Eingabedatei %s ersetzen; sie wurde nicht erstellt.</translation>
    </message>
    <message id="trelvane-550">
        <source>The compressed file %s would replace the compressed file of %s in this run; it was not made.</source>
        <translation>Die komprimierte Datei %s würde in diesem Durchlauf die komprimierte Datei von %s ersetzen; sie wurde nicht erstellt.</translation>
    </message>
    <message id="trelvane-551">
        <source>The settings file could not be read, so the program started with its default settings. The old file was kept as:

%1</source>
        <translation>Die Einstellungsdatei konnte nicht gelesen werden, daher wurde das Programm mit den Standardeinstellungen gestartet. Die alte Datei wurde aufbewahrt als:

%1</translation>
    </message>
    <message id="trelvane-552">
        <source>Compression finished</source>
        <translation>Komprimierung abgeschlossen</translation>
    </message>
    <message id="trelvane-553">
        <source>No file was compressed.</source>
        <translation>Es wurde keine Datei komprimiert.</translation>
    </message>
    <message id="trelvane-554">
        <source>1 file compressed</source>
        <translation>1 Datei komprimiert</translation>
    </message>
    <message id="trelvane-555">
        <source>%1 files compressed</source>
        <translation>%1 Dateien komprimiert</translation>
    </message>
    <message id="trelvane-556">
        <source>%1, %2 saved.</source>
        <translation>%1, %2 eingespart.</translation>
    </message>
    <message id="trelvane-557">
        <source>%1, %2 larger in all.</source>
        <translation>%1, insgesamt %2 größer.</translation>
    </message>
    <message id="trelvane-558">
        <source>1 file failed.</source>
        <translation>1 Datei ist fehlgeschlagen.</translation>
    </message>
    <message id="trelvane-559">
        <source>%1 files failed.</source>
        <translation>%1 Dateien sind fehlgeschlagen.</translation>
    </message>
    <message id="trelvane-560">
        <source>Files compressed at o&amp;nce:</source>
        <translation>&amp;Dateien gleichzeitig:</translation>
    </message>
    <message id="trelvane-570">
        <source>The presentation&apos;s digital signature no longer holds: compressing changed the signed package. Sign the compressed presentation again if it must be signed.</source>
        <translation>Die digitale Signatur der Präsentation gilt nicht mehr: Das Komprimieren hat das signierte Paket verändert. Signieren Sie die komprimierte Präsentation erneut, wenn sie signiert sein muss.</translation>
    </message>
</context>
</TS>
